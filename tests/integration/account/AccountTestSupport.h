#pragma once

#include "services/backend/SupabaseService.h"

#include "BackendDouble.h"
#include "FakeKeychain.h"

#include <QDir>
#include <QTest>
#include <QWidget>

#include <condition_variable>
#include <memory>
#include <mutex>


// Holds the backend's answers until opened, to keep a request in flight; install `pass` as one
// of the double's request hooks.
class RequestGate
{
public:
    void close() { std::lock_guard g(m_mutex); m_open = false; }
    void open()
    {
        {
            std::lock_guard g(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    int arrivals() { std::lock_guard g(m_mutex); return m_arrivals; }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_arrivals;
        m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_arrivals = 0;
};

// A backend service talking to a fresh double, with its session in an in-memory keychain.
struct BackendFixture
{
    // Open unless a test closes one to keep its auth or REST requests in flight.
    RequestGate authGate;
    RequestGate restGate;
    BackendDouble backend;
    FakeKeychain keychain;
    std::unique_ptr<SupabaseService> service =
        std::make_unique<SupabaseService>(BackendConfiguration{backend.url(), backend.apiKey()}, keychain);

    BackendFixture()
    {
        backend.onAuthRequest([this](const std::string&) { authGate.pass(); });
        backend.onRestRequest([this](const QString&) { restGate.pass(); });
    }
    // A request still held must not keep the server from stopping.
    ~BackendFixture()
    {
        authGate.open();
        restGate.open();
    }

    // Signs the service in by code, as a user would, without any view.
    std::optional<BackendUser> signIn(const QString& email)
    {
        QFuture<bool> sent = service->sendSignInCode(email);
        sent.waitForFinished();
        if (!sent.result())
            return std::nullopt;
        QFuture<std::optional<BackendUser>> user = service->verifySignInCode(email, backend.codeFor(email));
        user.waitForFinished();
        return user.result();
    }
};

template<typename T>
T* child(const QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(QLatin1String(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

// Saves what `widget` draws as build/screenshots/account/<name>.png.
inline void saveScreenshot(QWidget* widget, const QString& name)
{
    QTest::qWait(50);  // let pending layouts and deletions run, as the window would before drawing
    QDir().mkpath(QStringLiteral(MURMORA_SCREENSHOT_DIR));
    const QString path = QStringLiteral(MURMORA_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    QVERIFY2(widget->grab().save(path), qPrintable(path));
}
