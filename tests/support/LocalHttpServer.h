#pragma once

#include <httplib.h>

#include <QString>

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
    // returns, so a request sent right after it queues.
    void start()
    {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    int port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};
