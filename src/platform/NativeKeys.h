#pragma once

#include <QtGlobal>

#include <optional>

// The program's virtual key code of a key event's native key (QKeyEvent::nativeVirtualKey(),
// an X keysym on X11), or none for a key the program has no code for.
std::optional<int> keyCodeForNativeVirtualKey(quint32 nativeVirtualKey);
