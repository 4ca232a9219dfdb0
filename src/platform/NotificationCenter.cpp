#include "platform/NotificationCenter.h"

void NotificationCenter::postWhenAuthorized(const QString& identifier, const QString& title, const QString& body)
{
    switch (authorizationStatus()) {
    case Authorization::authorized:
        post(identifier, title, body);
        break;
    case Authorization::notDetermined:
        // The desktop's center lives as long as the program, so its answer may call back into it.
        requestAuthorization([this, identifier, title, body](bool granted) {
            if (granted)
                post(identifier, title, body);
        });
        break;
    case Authorization::denied:
        break;
    }
}
