// Key helpers of the menus, forms and lists, beside the key codes of the
// screen core.
#pragma once
#include "toolkit/screen.h"

constexpr int KEY_F2 = 0x3C00;
constexpr int KEY_F4 = 0x3E00;
constexpr int KEY_F8 = 0x4200;
constexpr int KEY_F9 = 0x4300;
constexpr int KEY_F10 = 0x4400;

// The character a key types, or 0 for keys that type none (function keys,
// arrows, Enter, Esc, Backspace, control characters).
constexpr int key_char(int key)
{
    if (key <= 0)
        return 0;
    int ch = key & 0xFF;
    return ch >= 32 && ch != 127 ? ch : 0;
}
