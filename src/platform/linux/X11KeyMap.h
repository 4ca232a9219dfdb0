#pragma once

#include <QtGlobal>

#include <optional>

// The program's virtual key codes (the macOS layout of an ANSI keyboard) and X keysyms, both
// ways, for the keys the program names: letters, digits, punctuation, editing and function keys,
// arrows and the modifier keys.
namespace X11KeyMap {

std::optional<quint32> keysymForKeyCode(int keyCode);
std::optional<int> keyCodeForKeysym(quint32 keysym);

// The code of a Qt key (Qt::Key) on a US layout: letters, digits, punctuation, editing,
// navigation and function keys; a shifted symbol ("!", "?") counts as the key that carries it.
std::optional<int> keyCodeForQtKey(int qtKey);

// The device-independent modifier flag of a modifier key's code (0 for any other key).
quint64 modifierFlagForKeyCode(int keyCode);

}  // namespace X11KeyMap
