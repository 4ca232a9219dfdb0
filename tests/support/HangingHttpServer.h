#pragma once

#include "LocalHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A server on 127.0.0.1 that reads every request and never answers it (until the server goes
// away), except those given an answer with answer(). It tells which requests have arrived, so a
// test can act once a request hangs.
class HangingHttpServer
{
public:
    HangingHttpServer()
    {
        const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(m_mutex);
            m_arrived.push_back(request.method + ' ' + request.path);
            if (const auto answer = m_answers.find(request.method + ' ' + request.path); answer != m_answers.end()) {
                response.set_content(answer->second, "application/json");
                return;
            }
            m_released.wait(lock, [this] { return m_closing; });
        };
        m_http.server().Get(".*", handle);
        m_http.server().Post(".*", handle);
        m_http.start();
    }
    ~HangingHttpServer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_released.notify_all();
    }
    HangingHttpServer(const HangingHttpServer&) = delete;
    HangingHttpServer& operator=(const HangingHttpServer&) = delete;

    QString baseUrl() const { return m_http.baseUrl(); }

    // Requests of this method and path are answered at once with 200 and the JSON.
    void answer(const std::string& method, const std::string& path, const std::string& json)
    {
        std::lock_guard lock(m_mutex);
        m_answers[method + ' ' + path] = json;
    }

    // Keeps the event loop running until a request "METHOD /path" has arrived or the time is up.
    bool waitForRequest(const std::string& methodAndPath, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!hasArrived(methodAndPath)) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(5);
        }
        return true;
    }

    std::vector<std::string> arrived() const
    {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }

private:
    bool hasArrived(const std::string& methodAndPath) const
    {
        std::lock_guard lock(m_mutex);
        for (const std::string& request : m_arrived)
            if (request == methodAndPath)
                return true;
        return false;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_closing = false;
    std::map<std::string, std::string> m_answers;
    std::vector<std::string> m_arrived;
    // Last: it stops (and waits for the hanging handlers) before the state above goes.
    LocalHttpServer m_http;
};
