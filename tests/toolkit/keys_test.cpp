// Terminal bytes and sequences to PC key codes, and the test key scripts.
#include <gtest/gtest.h>

#include <cstring>

#include "toolkit/keycodes.h"
#include "toolkit/screen.h"

namespace {

// Checks how terminal input becomes int key codes: single bytes, escape sequences, mouse reports
// and the key scripts that other tests type from. A typed character's code holds the scan code in
// the high byte and the character in the low one, so 'c' (0x63) is 0x2E63. The sequence decoder
// also reports how many bytes it used, so that a caller can drop those and go on with the rest.
// The last test covers CP437 characters and their UTF-8 and ASCII forms.
TEST(Keys, BytesGetTheirScanCodes)
{
    struct Case {
        unsigned char byte;
        int key;
    } cases[] = {
        {' ', 0x3920}, {'c', 0x2E63}, {'C', 0x2E43}, {'1', 0x0231}, {'0', 0x0B30}, {'!', 0x0221},
        {'/', 0x352F}, {'~', 0x297E}, {'\r', KEY_ENTER}, {0x7F, KEY_BACKSPACE}, {'\t', KEY_TAB},
        {0x1B, KEY_ESC}, {0x03, KEY_BREAK}, {0x01, 0x1E01}, {0x82, 0x82},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        // 'c' and 'C' share scan code 0x2E and differ in the low byte; 0x82 comes back with a zero
        // high byte.
        EXPECT_EQ(key_from_byte(c.byte), c.key);
    }
}

TEST(Keys, SequencesTranslate)
{
    struct Case {
        const char* bytes;
        bool at_end;
        int key;
        int used;
    } cases[] = {
        {"\x1b[A", false, KEY_UP, 3},
        {"\x1bOB", false, KEY_DOWN, 3},
        {"\x1bOP", false, KEY_F1, 3},
        {"\x1b[18~", false, KEY_F7, 5},
        {"\x1b[21~", false, key_f(10), 5},
        {"\x1b[[A", false, KEY_F1, 4},
        {"\x1b[5~", false, KEY_PGUP, 4},
        {"\x1b[1;5H", false, KEY_CTRL_HOME, 6},
        {"\x1b[1;5F", false, KEY_CTRL_END, 6},
        {"\x1b[1;5D", false, KEY_CTRL_LEFT, 6},
        {"\x1b[3~", false, KEY_DEL, 4},
        {"\x1b[Z", false, KEY_SHIFT_TAB, 3},
        {"\x1bOM", false, KEY_ENTER, 3},
        {"\x1bx", false, 0x2D00, 2},       // Alt-X
        {"\x1b" "5", false, 0x7C00, 2},    // Alt-5
        {"\x1b", false, 0, 0},             // may still become a sequence
        {"\x1b[1;", false, 0, 0},
        {"\x1b", true, KEY_ESC, 1},        // a lone Esc
        {"\x1bO", true, 0x1800, 2},        // Alt-O
        {"\x1b[99~", false, 0, 5},         // unknown: dropped whole
        {"\x1b\x1b[A", false, KEY_ESC, 1}, // Esc, then Up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes + 1);
        // Starts at a value no case expects, so a call that leaves the count unset fails. The
        // count also tells two zero keys apart: 0 used means wait for more bytes, while 5 used
        // means an unknown sequence was dropped.
        int used = -1;
        EXPECT_EQ(key_from_sequence(c.bytes, static_cast<int>(std::strlen(c.bytes)), c.at_end, &used), c.key);
        EXPECT_EQ(used, c.used);
    }
}

TEST(Keys, MouseReportsTranslate)
{
    // The decimal reports give button, column and row counted from 1, while mouse_key takes the
    // row first and counts from 0: 2;80;25 is row 24, column 79. The older \x1b[M form has three
    // bytes, each raised by 32: in "*& the values 34, 42 and 38 give button 2, column 10 and row
    // 6, so row 5, column 9.
    struct Case {
        const char* bytes;
        bool at_end;
        int key;
        int used;
    } cases[] = {
        {"\x1b[<0;1;1M", false, mouse_key(MOUSE_LEFT, 0, 0), 9},
        {"\x1b[<2;80;25M", false, mouse_key(MOUSE_RIGHT, 24, 79), 11},
        {"\x1b[<1;12;7M", false, mouse_key(MOUSE_MIDDLE, 6, 11), 10},
        {"\x1b[<16;5;3M", false, mouse_key(MOUSE_LEFT, 2, 4), 10},   // with Ctrl held
        {"\x1b[<64;5;3M", false, mouse_key(MOUSE_WHEEL_UP, 2, 4), 10},
        {"\x1b[<65;5;3M", false, mouse_key(MOUSE_WHEEL_DOWN, 2, 4), 10},
        {"\x1b[<0;5;3m", false, 0, 9},      // a release is dropped
        {"\x1b[<32;5;3M", false, 0, 10},     // motion
        {"\x1b[<0;81;3M", false, 0, 10},     // beside the 80 x 25 screen
        {"\x1b[<0;5;26M", false, 0, 10},
        {"\x1b[<0;5M", false, 0, 7},         // malformed
        {"\x1b[<0;99999999;1M", false, 0, 16},
        {"\x1b[<0;5", false, 0, 0},          // more to come
        {"\x1b[M !!", false, mouse_key(MOUSE_LEFT, 0, 0), 6},
        {"\x1b[M\"*&", false, mouse_key(MOUSE_RIGHT, 5, 9), 6},
        {"\x1b[M#!!", false, 0, 6},           // the older report's release
        {"\x1b[M\xff!!", false, 0, 6},
        {"\x1b[M !", false, 0, 0},
        {"\x1b[M !", true, 0, 5},
        {"\x1b[<0;3;2M\x1b[A", false, mouse_key(MOUSE_LEFT, 1, 2), 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes + 1);
        int used = -1;
        int key = key_from_sequence(c.bytes, static_cast<int>(std::strlen(c.bytes)), c.at_end, &used);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(key_char(key), 0) << "a mouse press types nothing";
    }
    // Unpacks the far corner of the screen, where row and column are largest, to show that the
    // packed parts do not run into one another.
    MouseEvent at = mouse_event(mouse_key(MOUSE_MIDDLE, 24, 79));
    EXPECT_EQ(at.button, MOUSE_MIDDLE);
    EXPECT_EQ(at.row, 24);
    EXPECT_EQ(at.col, 79);
    EXPECT_FALSE(is_mouse_key(KEY_BREAK));
    EXPECT_FALSE(is_mouse_key(KEY_CTRL_HOME));
}

TEST(Keys, ScriptsNameKeys)
{
    // Quoted text gives one key per character, blanks included; Break and Ctrl-C name the same
    // code.
    EXPECT_EQ(parse_key_script("F7 Down \"a \" Esc Alt-X Break Ctrl-C"), std::vector<int>({KEY_F7, KEY_DOWN, 0x1E61, 0x3920, KEY_ESC, 0x2D00, KEY_BREAK, KEY_BREAK}));
    EXPECT_THROW(parse_key_script("Down Sideways"), std::invalid_argument);
    EXPECT_EQ(parse_key_script("Click(3,10) RightClick(0,0) MiddleClick(24,79) WheelUp WheelDown"),
              std::vector<int>({mouse_key(MOUSE_LEFT, 3, 10), mouse_key(MOUSE_RIGHT, 0, 0),
                                mouse_key(MOUSE_MIDDLE, 24, 79), mouse_key(MOUSE_WHEEL_UP, 0, 0),
                                mouse_key(MOUSE_WHEEL_DOWN, 0, 0)}));
    // Rows run from 0 to 24, so 25 is the first one refused.
    EXPECT_THROW(parse_key_script("Click(25,0)"), std::invalid_argument);
    EXPECT_THROW(parse_key_script("Click(3,"), std::invalid_argument);
}

TEST(Keys, Cp437RoundTrip)
{
    EXPECT_STREQ(cp437_glyph(0xC4), "─");
    EXPECT_STREQ(cp437_glyph(0x82), "é");
    EXPECT_EQ(cp437_from_unicode(0xE9), 0x82);
    EXPECT_EQ(cp437_from_unicode(0x20AC), 0);   // the euro sign has no code
    // Lines, corners, shades and blocks fall back to an ASCII look-alike; a letter without one,
    // such as 0x82, becomes '?'.
    EXPECT_EQ(cp437_ascii(0xC4), '-');
    EXPECT_EQ(cp437_ascii(0xDA), '+');
    EXPECT_EQ(cp437_ascii(0xB1), '.');
    EXPECT_EQ(cp437_ascii(0xDB), '#');
    EXPECT_EQ(cp437_ascii(0xAF), '>') << "the mark of text past a field";
    EXPECT_EQ(cp437_ascii(0xAE), '<');
    EXPECT_EQ(cp437_ascii(0x82), '?');
}

}  // namespace
