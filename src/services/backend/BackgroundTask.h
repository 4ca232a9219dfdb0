#pragma once

#include <QFuture>
#include <QPromise>
#include <QtConcurrent>

#include <exception>
#include <type_traits>

// Runs `function` on the global thread pool, like QtConcurrent::run, but hands any exception to
// the future as it is: QtConcurrent::run wraps one that is not a QException in
// QUnhandledException, so callers could no longer catch the service's own error types.
template<typename Function>
auto runInBackground(Function function) -> QFuture<std::invoke_result_t<Function>>
{
    using Result = std::invoke_result_t<Function>;
    return QtConcurrent::run([function = std::move(function)](QPromise<Result>& promise) mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                function();
            else
                promise.addResult(function());
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}
