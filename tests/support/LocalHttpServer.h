#pragma once

#include <httplib.h>

#include <QString>

#include <chrono>
#include <thread>

// An in-process HTTP server on 127.0.0.1 at a free port. Register the routes on server(), then
// start(); the server stops when the object goes away.
class LocalHttpServer
{
public:
    LocalHttpServer() { m_server.set_payload_max_length(64 * 1024 * 1024); }
    ~LocalHttpServer()
    {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    httplib::Server& server() { return m_server; }
    // Binds a free port and serves on a thread of its own; the socket listens before start()
    // returns, so a request sent right after it queues. start() also waits until the server loop
    // runs: httplib's stop() does nothing before that, and the loop would then never end.
    void start()
    {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};
