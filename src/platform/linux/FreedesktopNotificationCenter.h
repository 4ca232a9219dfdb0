#pragma once

#include "platform/NotificationCenter.h"

// Notifications through org.freedesktop.Notifications on the session bus.
class FreedesktopNotificationCenter final : public NotificationCenter
{
public:
    Authorization authorizationStatus() override;
    void requestAuthorization(std::function<void(bool granted)> done) override;
    void post(const QString& identifier, const QString& title, const QString& body) override;
};
