#pragma once

#include <QString>

// Why the program cannot start on this desktop: empty when an X11 display answers. The hot
// keys, the push-to-talk key and the paste all go through X11.
QString missingGraphicalSession();

// One program per desktop session, held as a name on the session bus for as long as it runs:
// two would grab the same keys and paste every dictation twice.
enum class InstanceClaim {
    claimed,         // this is the session's program
    alreadyRunning,  // another one holds the name
    noSessionBus,    // nothing to hold the name on; the program runs unguarded
};
InstanceClaim claimSessionInstance();

// The name held on the session bus.
inline const QString sessionInstanceName = QStringLiteral("app.murmora.Murmora");
