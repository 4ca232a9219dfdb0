#pragma once

#include <QString>

#include <functional>

// Desktop notifications.
class NotificationCenter
{
public:
    enum class Authorization { notDetermined, denied, authorized };

    virtual ~NotificationCenter() = default;

    // On the freedesktop desktop a running notification server is the authorization; one that
    // the session bus can start on demand is not determined yet; none is a denial.
    virtual Authorization authorizationStatus() = 0;
    // Asks for the authorization; `done` runs later on the main thread with the answer.
    virtual void requestAuthorization(std::function<void(bool granted)> done) = 0;
    // Shows a notification at once; its delivery is not observed.
    virtual void post(const QString& identifier, const QString& title, const QString& body) = 0;

    // Posts as the desktop allows: at once when authorized, once granted when not determined yet,
    // never when denied.
    void postWhenAuthorized(const QString& identifier, const QString& title, const QString& body);

    static NotificationCenter& current();
};
