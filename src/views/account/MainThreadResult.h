#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>

#include <type_traits>
#include <utility>

// Hands a future's result to `handler` on the main thread, unless `receiver` has gone by then
// (a sheet closed while its request ran). The continuation's context is the application, so a
// destroyed receiver never becomes a dangling context.
template<typename T, typename Handler>
void onResult(QFuture<T> future, QObject* receiver, Handler handler)
{
    future.then(QCoreApplication::instance(),
                [receiver = QPointer<QObject>(receiver), handler = std::move(handler)](QFuture<T> finished) mutable {
                    if (!receiver || finished.isCanceled())
                        return;
                    if constexpr (std::is_void_v<T>)
                        handler();
                    else
                        handler(finished.result());
                });
}
