#pragma once

#include "platform/NotificationCenter.h"

#include <QList>

// Records posted notifications; a request for authorization is answered with `grant`.
class FakeNotificationCenter final : public NotificationCenter
{
public:
    struct Notification {
        QString identifier;
        QString title;
        QString body;
    };

    Authorization authorizationStatus() override { return status; }
    void requestAuthorization(std::function<void(bool granted)> done) override
    {
        ++requests;
        if (grant)
            status = Authorization::authorized;
        done(grant);
    }
    void post(const QString& identifier, const QString& title, const QString& body) override
    {
        posted.append({identifier, title, body});
    }

    Authorization status = Authorization::authorized;
    bool grant = true;
    int requests = 0;
    QList<Notification> posted;
};
