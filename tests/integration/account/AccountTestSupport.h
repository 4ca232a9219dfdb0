#pragma once

#include "services/backend/SupabaseService.h"

#include "BackendDouble.h"
#include "FakeKeychain.h"

#include <QDir>
#include <QTest>
#include <QWidget>

#include <memory>

// A backend service talking to a fresh double, with its session in an in-memory keychain.
struct BackendFixture
{
    BackendDouble backend;
    FakeKeychain keychain;
    std::unique_ptr<SupabaseService> service =
        std::make_unique<SupabaseService>(BackendConfiguration{backend.url(), backend.apiKey()}, keychain);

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
