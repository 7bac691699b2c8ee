// What shows the virtual screen and delivers keys: a small table of
// routines.  The window layer only draws into the virtual screen; a backend
// copies it out and reads keys.
#pragma once
#include "toolkit/screen.h"

struct Backend {
    void (*present)(const Cell (*cells)[SCREEN_COLS], int cursor_row, int cursor_col, bool cursor_visible);
    int (*read_key)();        // blocks; a PC key code
    bool (*key_waiting)();
    void (*beep)();
    void (*end)();            // back to the terminal's normal mode
};

// The two backends.  terminal_backend returns nullptr with *error set when
// the terminal cannot be used.
const Backend* terminal_backend(TerminalUse use, std::string* error);
const Backend* memory_backend(const char* key_script);
void memory_backend_add(const char* key_script);
