#pragma once

#include <QtGlobal>

// The program's key data keeps the macOS vocabulary: virtual key codes, the device-independent
// modifier flags of key events and the hot-key modifier masks. The platform layer translates them.

// Device-independent modifier flags carried by key events.
namespace ModifierFlag {
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 control = 0x40000;
inline constexpr quint64 option = 0x80000;
inline constexpr quint64 command = 0x100000;
inline constexpr quint64 function = 0x800000;
inline constexpr quint64 deviceIndependentMask = 0xffff0000;
}  // namespace ModifierFlag

// Modifier masks of hot-key combinations.
namespace HotkeyModifier {
inline constexpr quint32 command = 0x100;
inline constexpr quint32 shift = 0x200;
inline constexpr quint32 option = 0x800;
inline constexpr quint32 control = 0x1000;
}  // namespace HotkeyModifier
