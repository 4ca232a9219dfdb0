#include "platform/linux/X11KeyMap.h"

#include "platform/KeyModifiers.h"

#include <Qt>

#include <utility>

namespace X11KeyMap {

namespace {

// (virtual key code, keysym). Where two keysyms stand for one key, the first is the one sent.
constexpr std::pair<int, quint32> table[] = {
    {0, 'a'}, {1, 's'}, {2, 'd'}, {3, 'f'}, {4, 'h'}, {5, 'g'}, {6, 'z'}, {7, 'x'}, {8, 'c'},
    {9, 'v'}, {11, 'b'}, {12, 'q'}, {13, 'w'}, {14, 'e'}, {15, 'r'}, {16, 'y'}, {17, 't'},
    {18, '1'}, {19, '2'}, {20, '3'}, {21, '4'}, {22, '6'}, {23, '5'}, {24, '='}, {25, '9'},
    {26, '7'}, {27, '-'}, {28, '8'}, {29, '0'}, {30, ']'}, {31, 'o'}, {32, 'u'}, {33, '['},
    {34, 'i'}, {35, 'p'}, {37, 'l'}, {38, 'j'}, {39, '\''}, {40, 'k'}, {41, ';'}, {42, '\\'},
    {43, ','}, {44, '/'}, {45, 'n'}, {46, 'm'}, {47, '.'}, {50, '`'}, {49, ' '},
    {36, 0xff0d},   // Return
    {48, 0xff09},   // Tab
    {51, 0xff08},   // BackSpace (the Mac "Delete" key)
    {53, 0xff1b},   // Escape
    {117, 0xffff},  // Delete (forward delete)
    {115, 0xff50}, {119, 0xff57}, {116, 0xff55}, {121, 0xff56},  // Home End PageUp PageDown
    {123, 0xff51}, {124, 0xff53}, {125, 0xff54}, {126, 0xff52},  // Left Right Down Up
    {122, 0xffbe}, {120, 0xffbf}, {99, 0xffc0}, {118, 0xffc1}, {96, 0xffc2}, {97, 0xffc3},
    {98, 0xffc4}, {100, 0xffc5}, {101, 0xffc6}, {109, 0xffc7}, {103, 0xffc8}, {111, 0xffc9},
    {54, 0xffec},   // Super_R: right Command
    {55, 0xffeb},   // Super_L: Command
    {56, 0xffe1},   // Shift_L
    {57, 0xffe5},   // Caps_Lock
    {58, 0xffe9},   // Alt_L: Option
    {58, 0xffe7},   // Meta_L
    {59, 0xffe3},   // Control_L
    {60, 0xffe2},   // Shift_R
    {61, 0xffea},   // Alt_R: right Option
    {61, 0xfe03},   // ISO_Level3_Shift (AltGr) sits where right Option is
    {61, 0xffe8},   // Meta_R
    {62, 0xffe4},   // Control_R
    {55, 0xffed},   // Hyper_L
    {54, 0xffee},   // Hyper_R
    {114, 0xff6a},  // Help
    {71, 0xff7f},   // Num_Lock (the keypad Clear key's place)
};

}  // namespace

std::optional<quint32> keysymForKeyCode(int keyCode)
{
    for (const auto& [code, keysym] : table) {
        if (code == keyCode)
            return keysym;
    }
    return std::nullopt;
}

std::optional<int> keyCodeForKeysym(quint32 keysym)
{
    // Keysyms of letters arrive in either case.
    if (keysym >= 'A' && keysym <= 'Z')
        keysym += 'a' - 'A';
    for (const auto& [code, sym] : table) {
        if (sym == keysym)
            return code;
    }
    return std::nullopt;
}

std::optional<int> keyCodeForQtKey(int qtKey)
{
    // The symbols a US layout gives with Shift, each beside the unshifted character of its key.
    static constexpr std::pair<int, char> shifted[] = {
        {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
        {'*', '8'}, {'(', '9'}, {')', '0'}, {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'},
        {'|', '\\'}, {':', ';'}, {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'}, {'~', '`'},
    };
    // Qt's keys outside Latin-1, beside their keysyms.
    static constexpr std::pair<int, quint32> special[] = {
        {Qt::Key_Return, 0xff0d}, {Qt::Key_Enter, 0xff0d}, {Qt::Key_Tab, 0xff09},
        {Qt::Key_Backtab, 0xff09}, {Qt::Key_Backspace, 0xff08}, {Qt::Key_Escape, 0xff1b},
        {Qt::Key_Delete, 0xffff}, {Qt::Key_Home, 0xff50}, {Qt::Key_End, 0xff57},
        {Qt::Key_PageUp, 0xff55}, {Qt::Key_PageDown, 0xff56}, {Qt::Key_Left, 0xff51},
        {Qt::Key_Right, 0xff53}, {Qt::Key_Down, 0xff54}, {Qt::Key_Up, 0xff52},
        {Qt::Key_Help, 0xff6a},
    };
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return keyCodeForKeysym(0xffbe + quint32(qtKey - Qt::Key_F1));
    for (const auto& [key, keysym] : special) {
        if (key == qtKey)
            return keyCodeForKeysym(keysym);
    }
    for (const auto& [symbol, base] : shifted) {
        if (symbol == qtKey)
            return keyCodeForKeysym(quint32(base));
    }
    // Below 0x100 a Qt key is the Latin-1 keysym of the key's (upper-case) character.
    if (qtKey > 0 && qtKey < 0x100)
        return keyCodeForKeysym(quint32(qtKey));
    return std::nullopt;
}

quint64 modifierFlagForKeyCode(int keyCode)
{
    switch (keyCode) {
    case 54:
    case 55:
        return ModifierFlag::command;
    case 56:
    case 60:
        return ModifierFlag::shift;
    case 58:
    case 61:
        return ModifierFlag::option;
    case 59:
    case 62:
        return ModifierFlag::control;
    default:
        return 0;
    }
}

}  // namespace X11KeyMap
