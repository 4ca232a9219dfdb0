#pragma once

#include <httplib.h>

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

// Answers too big to hold, for testing that a client stops reading: an endless chunked body
// without a Content-Length, or a body that announces a huge Content-Length. The bytes handed to
// the connection are counted. The server gives up at a safety cap, so a client that never stops
// ends with a cut connection instead of filling the machine's memory; a client that stops early
// leaves produced() far below the cap.
class EndlessBody
{
public:
    static constexpr qint64 kDefaultCap = 128 * 1024 * 1024;

    explicit EndlessBody(qint64 cap = kDefaultCap) : m_state(std::make_shared<State>()) { m_state->cap = cap; }

    // The body starts with `prefix` (for example the opening of a JSON answer) and then repeats
    // 'a' without end.
    void serveChunked(httplib::Response& res, int status = 200, std::string prefix = {}) const
    {
        res.status = status;
        res.set_chunked_content_provider("application/json", provider(std::move(prefix)));
    }

    // Announces `announcedBytes` as its Content-Length and sends as much as the client reads. With
    // status 200 the server library answers a range request with a 206 of the rest, as servers do.
    void serveAnnounced(httplib::Response& res, qint64 announcedBytes, int status = 200, std::string prefix = {}) const
    {
        if (status != 200)
            res.status = status;
        auto produce = provider(std::move(prefix));
        res.set_content_provider(size_t(announcedBytes), "application/json",
                                 [produce](size_t offset, size_t, httplib::DataSink& sink) mutable {
                                     return produce(offset, sink);
                                 });
    }

    // The shape a test's row chooses: endless and chunked, or announcing 5,000,000,000 bytes.
    void serve(httplib::Response& res, bool chunked, int status = 200, std::string prefix = {}) const
    {
        if (chunked)
            serveChunked(res, status, std::move(prefix));
        else
            serveAnnounced(res, 5'000'000'000, status, std::move(prefix));
    }

    qint64 produced() const { return m_state->produced.load(); }
    qint64 cap() const { return m_state->cap; }

private:
    struct State
    {
        qint64 cap = 0;
        std::atomic<qint64> produced{0};
    };

    std::function<bool(size_t, httplib::DataSink&)> provider(std::string prefix) const
    {
        return [state = m_state, prefix = std::move(prefix)](size_t, httplib::DataSink& sink) {
            static const std::string filler(64 * 1024, 'a');
            const qint64 sent = state->produced.load();
            if (sent >= state->cap)
                return false;  // cut the connection: the client never stopped
            const std::string& piece = sent == 0 && !prefix.empty() ? prefix : filler;
            const size_t length = size_t(std::min<qint64>(qint64(piece.size()), state->cap - sent));
            if (!sink.write(piece.data(), length))
                return false;
            state->produced += qint64(length);
            return true;
        };
    }

    std::shared_ptr<State> m_state;
};
