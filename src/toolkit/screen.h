// The text screen: a virtual 80 x 25 screen of (code page 437 character, PC
// attribute) cells, windows drawn into it, keys read through a backend.
// Menus, forms, pick lists and help build on these operations.
#pragma once
#include <cstdint>

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

// Key codes: scan code x 256 + character.
constexpr int KEY_BREAK = -1;
constexpr int KEY_ESC = 0x011B;
constexpr int KEY_ENTER = 0x1C0D;
constexpr int KEY_F1 = 0x3B00;
constexpr int KEY_F3 = 0x3D00;
constexpr int KEY_F7 = 0x4100;

// Video options, given before start-up.
struct VideoOptions {
    bool bios = false;        // -b: ASCII line drawing
    bool snow = false;        // -c: 8-colour palette
    bool monochrome = false;  // -m: no colours
};

// Window operations.  Coordinates are 0-based; row/column of text
// operations are inside the active window's border.
int win_open(int top, int left, int bottom, int right, int border, int border_attr, int window_attr);
int win_close();                       // the active window; 0 ok, -1 none
int win_activate(int handle);
int win_active();
void win_title(const char* text, int place, int attr);
void win_shadow(int attr);
void win_write(int row, int col, int attr, const char* text);
void win_write_centred(int row, int attr, const char* text);
void win_write_right(int row, int col, int attr, const char* text);
void win_print(const char* text);      // at the cursor; "\n", "\a", scrolls
void win_gotoxy(int row, int col);

// Keys.
int key_read();                        // blocks; KEY_BREAK for Ctrl-C
int key_push(int key);                 // 0 ok, -1 queue full
bool keys_waiting();
