// Terminal bytes and sequences to PC key codes, and the test key scripts.
#include <gtest/gtest.h>

#include <cstring>

#include "toolkit/screen.h"

namespace {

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
        int used = -1;
        EXPECT_EQ(key_from_sequence(c.bytes, static_cast<int>(std::strlen(c.bytes)), c.at_end, &used), c.key);
        EXPECT_EQ(used, c.used);
    }
}

TEST(Keys, ScriptsNameKeys)
{
    EXPECT_EQ(parse_key_script("F7 Down \"a \" Esc Alt-X Break Ctrl-C"), std::vector<int>({KEY_F7, KEY_DOWN, 0x1E61, 0x3920, KEY_ESC, 0x2D00, KEY_BREAK, KEY_BREAK}));
    EXPECT_THROW(parse_key_script("Down Sideways"), std::invalid_argument);
}

TEST(Keys, Cp437RoundTrip)
{
    EXPECT_STREQ(cp437_glyph(0xC4), "─");
    EXPECT_STREQ(cp437_glyph(0x82), "é");
    EXPECT_EQ(cp437_from_unicode(0xE9), 0x82);
    EXPECT_EQ(cp437_from_unicode(0x20AC), 0);   // the euro sign has no code
    EXPECT_EQ(cp437_ascii(0xC4), '-');
    EXPECT_EQ(cp437_ascii(0xDA), '+');
    EXPECT_EQ(cp437_ascii(0xB1), '.');
    EXPECT_EQ(cp437_ascii(0xDB), '#');
    EXPECT_EQ(cp437_ascii(0x82), '?');
}

}  // namespace
