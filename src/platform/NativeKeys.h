#pragma once

#include <QtGlobal>

#include <optional>

// The program's virtual key code of a key event's native key (QKeyEvent::nativeVirtualKey(),
// an X keysym on X11), or none for a key the program has no code for.
std::optional<int> keyCodeForNativeVirtualKey(quint32 nativeVirtualKey);

// The program's virtual key code of a key event: from its native key when the program knows it,
// else from Qt's key (Qt::Key) on a US layout, where a shifted symbol counts as the key that
// carries it. None for a key the program has no code for.
std::optional<int> keyCodeForKeyEvent(quint32 nativeVirtualKey, int qtKey);
