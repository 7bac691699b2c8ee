// Key translation: terminal bytes and escape sequences to the PC key codes
// (scan code x 256 + character) that kel's screens read, and the key-name
// scripts of the tests.  Codes follow a US keyboard.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "toolkit/screen.h"

namespace {

// Scan codes of the printable ASCII characters, from ' ' to '~'.
constexpr uint8_t ascii_scan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 0-9:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // @A-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // P-Z[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // `a-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // p-z{|}~
};

int letter_scan(char letter)
{
    return ascii_scan[std::tolower(static_cast<unsigned char>(letter)) - ' '];
}

// Alt + letter gives the letter's scan code with character 0; Alt + digit
// has codes of its own (Alt-1 0x7800 ... Alt-0 0x8100).
int alt_key(char ch)
{
    unsigned char u = static_cast<unsigned char>(ch);
    if (std::isalpha(u)) return letter_scan(ch) << 8;
    if (ch >= '1' && ch <= '9') return (0x78 + ch - '1') << 8;
    if (ch == '0') return 0x8100;
    if (ch == '-') return 0x8200;
    if (ch == '=') return 0x8300;
    return 0;
}

// A press reported by the terminal (xterm's button code, 1-based column
// and row): its mouse key, or 0 for releases, motion, extra buttons and
// points off the 80 x 25 screen.
int mouse_report(int code, int x, int y, bool release)
{
    if (release || (code & (32 | 128)) != 0) return 0;
    int button = -1;
    if (code & 64) {
        if ((code & 3) == 0) button = MOUSE_WHEEL_UP;
        if ((code & 3) == 1) button = MOUSE_WHEEL_DOWN;
    } else {
        constexpr int buttons[4] = {MOUSE_LEFT, MOUSE_MIDDLE, MOUSE_RIGHT, -1};   // 3: a release
        button = buttons[code & 3];
    }
    if (button < 0 || x < 1 || y < 1 || x > SCREEN_COLS || y > SCREEN_ROWS) return 0;
    return mouse_key(button, y - 1, x - 1);
}

// ESC [ < code ; x ; y M (press) or m (release): `end` is the index of the
// final byte.
int sgr_mouse(const char* bytes, int end)
{
    int values[3] = {};
    int n = 0;
    for (int i = 3; i < end; ++i) {
        char b = bytes[i];
        if (b == ';') {
            if (++n > 2) return 0;
        } else if (b >= '0' && b <= '9') {
            if (values[n] > 9999) return 0;
            values[n] = values[n] * 10 + (b - '0');
        } else {
            return 0;
        }
    }
    if (n != 2) return 0;
    return mouse_report(values[0], values[1], values[2], bytes[end] == 'm');
}

struct Sequence {
    const char* bytes;   // after the ESC
    int key;
};

// xterm, tmux/screen, the Linux console and rxvt spellings.
constexpr Sequence sequences[] = {
    {"[A", KEY_UP}, {"[B", KEY_DOWN}, {"[C", KEY_RIGHT}, {"[D", KEY_LEFT},
    {"OA", KEY_UP}, {"OB", KEY_DOWN}, {"OC", KEY_RIGHT}, {"OD", KEY_LEFT},
    {"[H", KEY_HOME}, {"[F", KEY_END}, {"OH", KEY_HOME}, {"OF", KEY_END},
    {"[1~", KEY_HOME}, {"[4~", KEY_END}, {"[7~", KEY_HOME}, {"[8~", KEY_END},
    {"[2~", KEY_INS}, {"[3~", KEY_DEL}, {"[5~", KEY_PGUP}, {"[6~", KEY_PGDN},
    {"OP", key_f(1)}, {"OQ", key_f(2)}, {"OR", key_f(3)}, {"OS", key_f(4)},
    {"[11~", key_f(1)}, {"[12~", key_f(2)}, {"[13~", key_f(3)}, {"[14~", key_f(4)},
    {"[[A", key_f(1)}, {"[[B", key_f(2)}, {"[[C", key_f(3)}, {"[[D", key_f(4)}, {"[[E", key_f(5)},
    {"[15~", key_f(5)}, {"[17~", key_f(6)}, {"[18~", key_f(7)}, {"[19~", key_f(8)},
    {"[20~", key_f(9)}, {"[21~", key_f(10)}, {"[23~", 0x8500}, {"[24~", 0x8600},
    {"[1;5H", KEY_CTRL_HOME}, {"[1;5F", KEY_CTRL_END}, {"[7^", KEY_CTRL_HOME}, {"[8^", KEY_CTRL_END},
    {"[1;5C", KEY_CTRL_RIGHT}, {"[1;5D", KEY_CTRL_LEFT}, {"Oc", KEY_CTRL_RIGHT}, {"Od", KEY_CTRL_LEFT},
    {"[1;5A", 0x8D00}, {"[1;5B", 0x9100}, {"[5;5~", 0x8400}, {"[6;5~", 0x7600},
    {"[Z", KEY_SHIFT_TAB}, {"OM", KEY_ENTER},
};

// Names of the test key scripts.
struct KeyName {
    const char* name;
    int key;
};
constexpr KeyName key_names[] = {
    {"Esc", KEY_ESC}, {"Enter", KEY_ENTER}, {"Tab", KEY_TAB}, {"ShiftTab", KEY_SHIFT_TAB},
    {"Backspace", KEY_BACKSPACE}, {"Space", KEY_SPACE}, {"Break", KEY_BREAK},
    {"Up", KEY_UP}, {"Down", KEY_DOWN}, {"Left", KEY_LEFT}, {"Right", KEY_RIGHT},
    {"PgUp", KEY_PGUP}, {"PgDn", KEY_PGDN}, {"Home", KEY_HOME}, {"End", KEY_END},
    {"CtrlHome", KEY_CTRL_HOME}, {"CtrlEnd", KEY_CTRL_END}, {"CtrlLeft", KEY_CTRL_LEFT},
    {"CtrlRight", KEY_CTRL_RIGHT}, {"Ins", KEY_INS}, {"Del", KEY_DEL},
};

// "Click(row,col)", "RightClick(row,col)", "MiddleClick(row,col)",
// "WheelUp", "WheelDown": the mouse key, else 0.
int scripted_mouse(const std::string& word)
{
    if (word == "WheelUp") return mouse_key(MOUSE_WHEEL_UP, 0, 0);
    if (word == "WheelDown") return mouse_key(MOUSE_WHEEL_DOWN, 0, 0);
    constexpr struct {
        const char* name;
        int button;
    } clicks[] = {{"Click(", MOUSE_LEFT}, {"RightClick(", MOUSE_RIGHT}, {"MiddleClick(", MOUSE_MIDDLE}};
    for (const auto& click : clicks) {
        if (word.rfind(click.name, 0) != 0) continue;
        int row = -1, col = -1;
        char close = 0;
        if (std::sscanf(word.c_str() + std::strlen(click.name), "%d,%d%c", &row, &col, &close) != 3 || close != ')' ||
            row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS)
            throw std::invalid_argument("bad mouse press in script: " + word);
        return mouse_key(click.button, row, col);
    }
    return 0;
}

}  // namespace

int key_from_byte(unsigned char byte)
{
    switch (byte) {
    case 0x03: return KEY_BREAK;
    case 0x0D: case 0x0A: return KEY_ENTER;
    case 0x09: return KEY_TAB;
    case 0x08: case 0x7F: return KEY_BACKSPACE;
    case 0x1B: return KEY_ESC;
    }
    if (byte >= 0x20 && byte < 0x7F) return ascii_scan[byte - 0x20] << 8 | byte;
    if (byte >= 1 && byte <= 26) return letter_scan(static_cast<char>('a' + byte - 1)) << 8 | byte;
    if (byte >= 0x80) return byte;   // a code page 437 character, no scan code
    return 0;
}

int key_from_sequence(const char* bytes, int length, bool at_end, int* used)
{
    *used = 0;
    if (length < 1 || bytes[0] != 0x1B) return 0;
    if (length == 1) {
        if (!at_end) return 0;
        *used = 1;
        return KEY_ESC;
    }
    char lead = bytes[1];
    if (lead != '[' && lead != 'O') {
        // ESC + key: an Alt key, or Esc typed before another key.
        int alt = alt_key(lead);
        *used = alt ? 2 : 1;
        return alt ? alt : KEY_ESC;
    }
    // The older mouse report: "[M" and three bytes of button, column and
    // row, each + 32.
    if (lead == '[' && length >= 3 && bytes[2] == 'M') {
        if (length < 6) {
            if (at_end) *used = length;
            return 0;
        }
        *used = 6;
        auto at = [bytes](int i) { return static_cast<unsigned char>(bytes[i]) - 32; };
        return mouse_report(at(3), at(4), at(5), false);
    }
    // The end of the sequence: "O" + one byte; "[" + parameters + a final
    // byte (the Linux console's "[[" + one letter).
    int end = -1;
    if (lead == 'O') {
        if (length >= 3) end = 2;
    } else if (length >= 3 && bytes[2] == '[') {
        if (length >= 4) end = 3;
    } else {
        for (int i = 2; i < length; ++i) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b >= 0x40 && b <= 0x7E) {
                end = i;
                break;
            }
            if (b < 0x20 || b > 0x7E) {   // not a sequence after all
                *used = 1;
                return KEY_ESC;
            }
        }
    }
    if (end < 0) {
        if (!at_end) return 0;
        int alt = alt_key(lead);    // ESC O alone is Alt-O
        *used = 2;
        return alt;
    }
    *used = end + 1;
    if (lead == '[' && bytes[2] == '<') return sgr_mouse(bytes, end);
    for (const Sequence& s : sequences) {
        if (static_cast<int>(std::strlen(s.bytes)) == end && std::memcmp(s.bytes, bytes + 1, end) == 0)
            return s.key;
    }
    return 0;
}

std::vector<int> parse_key_script(const char* script)
{
    std::vector<int> keys;
    const char* p = script ? script : "";
    while (*p) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        if (*p == '"') {   // "text": one key per character
            for (++p; *p && *p != '"'; ++p) keys.push_back(key_from_byte(static_cast<unsigned char>(*p)));
            if (*p) ++p;
            continue;
        }
        const char* start = p;
        while (*p && *p != ' ') ++p;
        std::string word(start, p);
        int key = 0;
        if (word.size() >= 2 && word[0] == 'F' && std::isdigit(static_cast<unsigned char>(word[1]))) {
            int n = std::stoi(word.substr(1));
            if (n >= 1 && n <= 10) key = key_f(n);
        } else if (word.rfind("Alt-", 0) == 0 && word.size() == 5) {
            key = alt_key(word[4]);
        } else if (word.rfind("Ctrl-", 0) == 0 && word.size() == 6 && std::isalpha(static_cast<unsigned char>(word[5]))) {
            key = key_from_byte(static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(word[5])) - 'a' + 1));
        } else if (word.size() == 1) {
            key = key_from_byte(static_cast<unsigned char>(word[0]));
        } else if (int mouse = scripted_mouse(word)) {
            key = mouse;
        } else if (word.rfind("0x", 0) == 0) {
            key = static_cast<int>(std::stoul(word, nullptr, 16));
        } else {
            for (const KeyName& k : key_names)
                if (word == k.name) key = k.key;
        }
        if (key == 0) throw std::invalid_argument("unknown key name in script: " + word);
        keys.push_back(key);
    }
    return keys;
}
