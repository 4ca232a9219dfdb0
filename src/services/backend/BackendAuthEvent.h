#pragma once

#include <QString>

// The kind of a sign-in change reported by the backend client.
enum class BackendAuthEvent {
    initialSession,
    passwordRecovery,
    signedIn,
    signedOut,
    tokenRefreshed,
    userUpdated,
    userDeleted,
    mfaChallengeVerified,
};

// The case name ("signedIn"), as the sign-in observer logs it.
inline QString backendAuthEventName(BackendAuthEvent event)
{
    switch (event) {
    case BackendAuthEvent::initialSession: return QStringLiteral("initialSession");
    case BackendAuthEvent::passwordRecovery: return QStringLiteral("passwordRecovery");
    case BackendAuthEvent::signedIn: return QStringLiteral("signedIn");
    case BackendAuthEvent::signedOut: return QStringLiteral("signedOut");
    case BackendAuthEvent::tokenRefreshed: return QStringLiteral("tokenRefreshed");
    case BackendAuthEvent::userUpdated: return QStringLiteral("userUpdated");
    case BackendAuthEvent::userDeleted: return QStringLiteral("userDeleted");
    case BackendAuthEvent::mfaChallengeVerified: return QStringLiteral("mfaChallengeVerified");
    }
    return {};
}
