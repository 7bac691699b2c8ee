// The text screen: a virtual 80 x 25 screen of (code page 437 character, PC
// attribute) cells, windows drawn into it, keys read through a backend.
// Menus, forms, pick lists and help build on these operations.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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
constexpr int KEY_TAB = 0x0F09;
constexpr int KEY_SHIFT_TAB = 0x0F00;
constexpr int KEY_BACKSPACE = 0x0E08;
constexpr int KEY_SPACE = 0x3920;
constexpr int KEY_UP = 0x4800;
constexpr int KEY_DOWN = 0x5000;
constexpr int KEY_LEFT = 0x4B00;
constexpr int KEY_RIGHT = 0x4D00;
constexpr int KEY_PGUP = 0x4900;
constexpr int KEY_PGDN = 0x5100;
constexpr int KEY_HOME = 0x4700;
constexpr int KEY_END = 0x4F00;
constexpr int KEY_CTRL_HOME = 0x7700;
constexpr int KEY_CTRL_END = 0x7500;
constexpr int KEY_CTRL_LEFT = 0x7300;
constexpr int KEY_CTRL_RIGHT = 0x7400;
constexpr int KEY_INS = 0x5200;
constexpr int KEY_DEL = 0x5300;
constexpr int key_f(int n) { return (0x3A + n) * 256; }   // F1..F10

// Video options, given before start-up.
struct VideoOptions {
    bool bios = false;        // -b: ASCII line drawing
    bool snow = false;        // -c: 8-colour palette
    bool monochrome = false;  // -m: no colours
};

// Toolkit settings read by the window operations.
struct Toolkit {
    VideoOptions video;
    uint8_t fill_char = ' ';   // used when a window is cleared or scrolled
    int tab_width = 8;         // tab stops of win_print; 0 prints a tab as one blank
    // Called when F1 is read (the help service); the key is then not returned.
    void (*help_hook)() = nullptr;
};
extern Toolkit toolkit;

// How the terminal shows the virtual screen.
enum class TerminalUse {
    // The whole screen, on the terminal's alternate screen, with the mouse:
    // the menu.  Needs at least 80 x 25.
    FULL_SCREEN,
    // The terminal's normal screen keeps scrolling as text written to
    // standard output scrolls it, into its scrollback; only the virtual
    // screen's bottom row is drawn, on the terminal's bottom row, which
    // takes no part in the scrolling.  Any size of two lines or more.
    BOTTOM_ROW,
};

// Start-up and shut-down.  Without a started backend every operation still
// draws into the virtual screen; nothing is shown and key_read only serves
// the key queue (plain mode).
// The terminal: 0, or -1 with a clear message in *error (not a terminal,
// too small, unknown terminal type).
int screen_start_terminal(TerminalUse use, std::string* error);
// Tests: keys come from a script (see parse_key_script); when it runs out,
// key_read throws KeyScriptExhausted.
void screen_start_memory(const char* key_script);
void memory_keys_add(const char* key_script);
void screen_end();             // restores the terminal; safe to call twice
bool screen_running();         // a backend is up
void screen_refresh();         // shows the virtual screen now
void screen_beep();

// The whole virtual screen.
using ScreenImage = std::vector<Cell>;   // SCREEN_ROWS * SCREEN_COLS cells
ScreenImage screen_copy();
void screen_paste(const ScreenImage& image);
void screen_clear(int attr);   // blanks in attr under every window
Cell screen_cell(int row, int col);
// 25 lines of 80 glyphs (UTF-8), each ended by "\n"; and the attributes as
// two hex digits per cell, each line ended by "\n".
std::string screen_text();
std::string screen_attrs();
// UTF-8 text of one code page 437 byte, as the terminal shows it.
const char* cp437_glyph(uint8_t ch);
// The ASCII stand-in drawn under -b.
char cp437_ascii(uint8_t ch);

// A text cut to `room` characters that keeps its end (of a path, usually)
// behind "...".
std::string keep_end(const std::string& text, size_t room);

// How a PC attribute is shown under -m, where a terminal has no colours:
// bright text bold, a light background behind black text reversed, blue
// text underlined.
struct MonoLook {
    bool bold = false, underline = false, reverse = false, blink = false;
};
MonoLook mono_look(uint8_t attr);
// The attribute of a menu or pick-list bar standing on an entry drawn in
// `entry_attr`.  In colour the bar's own; under -m black on light grey, so
// that it shows reversed, and bright where the entry is bold (a marked
// entry under the bar keeps its mark).
int bar_over(int bar_attr, int entry_attr);

// Window operations.  Coordinates are 0-based; row/column of text
// operations are inside the active window's border.
// Border types: 0 single, 1 double, 2 single across / double down,
// 3 double across / single down, 4 half blocks, 5 none.
constexpr int TITLE_LEFT = 0;
constexpr int TITLE_RIGHT = 1;
constexpr int TITLE_CENTRE = 2;
int win_open(int top, int left, int bottom, int right, int border, int border_attr, int window_attr);
int win_close();                       // the active window; 0 ok, -1 none
int win_activate(int handle);          // brings it to the top; 0 ok, -1 unknown
int win_active();                      // 0 when no window is open
void win_title(const char* text, int place, int attr);
// Text on the bottom border, starting `col` cells right of the left corner
// (cut at the right corner).  win_title redraws the border: call it first.
void win_title_bottom(const char* text, int col, int attr);
void win_shadow(int attr);
void win_write(int row, int col, int attr, const char* text);
void win_write_centred(int row, int attr, const char* text);
void win_write_right(int row, int col, int attr, const char* text);  // last character at col - 2
void win_print(const char* text);      // at the cursor; "\n", "\r", "\a", tabs, scrolls, wraps
// The active window keeps up to `most` of the lines that scroll out of its
// top (0: none); past that the oldest go and a marker line stands first.
void win_keep_lines(int most);
int win_kept_lines();                  // kept now, the marker not counted
// Up, Down, PgUp, PgDn, Home and End move the active window's view over
// its kept lines and give true; any other key gives false.  Printing shows
// the newest lines again.
bool win_scroll_key(int key);
void win_gotoxy(int row, int col);
void win_cursor(int* row, int* col);
void win_cursor_screen(int* row, int* col);   // the same in screen coordinates
void win_clear();                      // the inside, with the fill character
int win_rows();                        // the inside of the active window
int win_cols();
void win_set_attr(int attr);           // the active window's text attribute
int win_attr();
void cursor_show(bool visible);

// Screen coordinates as the inside coordinates of the active window;
// false when the point lies outside its inside (or no window is open).
bool win_point(int screen_row, int screen_col, int* row, int* col);

// Mouse presses travel with the keys, as codes above the 16-bit key range
// whose character byte is 0, so that they type nothing.  Rows and columns
// are the screen's.  Releases and motion are never reported.
constexpr int MOUSE_LEFT = 0;
constexpr int MOUSE_RIGHT = 1;
constexpr int MOUSE_MIDDLE = 2;
constexpr int MOUSE_WHEEL_UP = 3;
constexpr int MOUSE_WHEEL_DOWN = 4;
struct MouseEvent {
    int button = MOUSE_LEFT;
    int row = 0;
    int col = 0;
};
constexpr int KEY_MOUSE_FLAG = 0x40000000;
constexpr int mouse_key(int button, int row, int col)
{
    return KEY_MOUSE_FLAG | (button & 7) << 24 | (row & 0xFF) << 16 | (col & 0xFF) << 8;
}
constexpr bool is_mouse_key(int key)
{
    return key > 0 && (key & KEY_MOUSE_FLAG) != 0;
}
constexpr MouseEvent mouse_event(int key)
{
    return {key >> 24 & 7, key >> 16 & 0xFF, key >> 8 & 0xFF};
}

// Keys.
// Blocks; KEY_BREAK for Ctrl-C.  A mouse press gives the key of its button
// (mouse_buttons in keyboard.h), the wheel Up or Down.
int key_read();
// The same, but a mouse press comes as its mouse key, for the screens that
// put the bar where the press hit.
int key_read_mouse();
int key_push(int key);                 // 0 ok, -1 queue full
bool keys_waiting();
constexpr int KEY_QUEUE_SIZE = 64;

// Key translation (keys.cpp).
// The PC code of a byte typed at a terminal (printable ASCII with its US
// scan code, control keys); 0 for bytes that are no key by themselves.
int key_from_byte(unsigned char byte);
// A terminal escape sequence starting at bytes[0] (ESC): the PC code and
// the number of bytes used.  0 with *used = 0 when `bytes` may be the start
// of a longer sequence and `at_end` says more bytes may still come; 0 with
// *used > 0 for an unknown sequence (to be dropped).  With `at_end` a lone
// ESC is Esc and ESC + letter or digit an Alt key.
int key_from_sequence(const char* bytes, int length, bool at_end, int* used);
// The code page 437 byte of a Unicode character, 0 when it has none.
uint8_t cp437_from_unicode(unsigned code);
// "F7 Down Enter \"abc\" Alt-X Esc" -> key codes.  Mouse presses are
// written Click(row,col), RightClick(row,col), MiddleClick(row,col),
// WheelUp and WheelDown.  Unknown names throw std::invalid_argument.
std::vector<int> parse_key_script(const char* script);

#include <stdexcept>
struct KeyScriptExhausted : std::runtime_error {
    using std::runtime_error::runtime_error;
};
