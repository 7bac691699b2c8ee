// The virtual screen and its windows, through the memory backend.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/screen.h"

namespace {

// Drives windows, printing and key input on a screen held in memory, then reads the result back as
// a UTF-8 text dump or as single cells. Tests give window corners as screen rows and columns from
// 0, while writes count from the first cell inside the border. Windows stack: output goes to the
// active one, and closing it uncovers what lay below. Settings live in the global toolkit, so they
// are reset before each test.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests here change the tab width, the fill character and the help hook; without this
        // reset a change would carry over into the next test.
        toolkit = {};
        screen_start_memory("");
    }
    void TearDown() override { screen_end(); }

    // Rows [first, last] of the text dump.
    static std::string rows(int first, int last)
    {
        std::string text = screen_text(), out;
        size_t pos = 0;
        for (int r = 0; r <= last; ++r) {
            size_t end = text.find('\n', pos);
            // The + 1 keeps the newline, so a single row comes back with its line end. The rows
            // asked for must exist in the dump, as the search relies on finding each newline.
            if (r >= first) out += text.substr(pos, end - pos + 1);
            pos = end + 1;
        }
        return out;
    }
    static std::string row_prefix(int row, int width) { return glyphs(row, 0, width); }
    // `width` glyphs of a row from column `col` (the dump is UTF-8).
    static std::string glyphs(int row, int col, int width)
    {
        std::string line = rows(row, row);
        std::string out;
        int n = 0;
        // Counts glyphs in n and bytes in i, since a border glyph takes three bytes: in "│z"
        // column 1 starts at byte 3. Keep col + width within the row, or the newline that rows()
        // leaves on would count as a glyph.
        for (size_t i = 0; i < line.size() && n < col + width; ++n) {
            size_t len = 1;
            unsigned char b = static_cast<unsigned char>(line[i]);
            // The first byte of a UTF-8 character tells its length, so the bytes after it need no
            // look.
            if (b >= 0xF0) len = 4; else if (b >= 0xE0) len = 3; else if (b >= 0xC0) len = 2;
            if (n >= col) out += line.substr(i, len);
            i += len;
        }
        return out;
    }
    static int attr_at(int row, int col) { return screen_cell(row, col).attr; }
};

TEST_F(ScreenTest, BorderTypesDrawTheirGlyphs)
{
    struct Case {
        int border;
        const char* top;
        const char* middle;
        const char* bottom;
    } cases[] = {
        {0, "┌──┐", "│  │", "└──┘"},
        {1, "╔══╗", "║  ║", "╚══╝"},
        {2, "╓──╖", "║  ║", "╙──╜"},
        {3, "╒══╕", "│  │", "╘══╛"},
        {4, "█▀▀█", "█  █", "█▄▄█"},
        {5, "    ", "    ", "    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.border);
        screen_start_memory("");
        // Rows 0 to 2 and columns 0 to 3 leave an inside of one row by two columns, the smallest
        // that shows each side of the border. Handles start at 1.
        ASSERT_GE(win_open(0, 0, 2, 3, c.border, 0x0F, 0x1E), 1);
        EXPECT_EQ(row_prefix(0, 4), c.top);
        EXPECT_EQ(row_prefix(1, 4), c.middle);
        EXPECT_EQ(row_prefix(2, 4), c.bottom);
        EXPECT_EQ(attr_at(1, 1), 0x1E);
        // Type 5 has no border, so the corner cell belongs to the inside and takes its attribute.
        EXPECT_EQ(attr_at(0, 0), c.border == 5 ? 0x1E : 0x0F);
    }
}

TEST_F(ScreenTest, WritesAreClippedAtTheBorder)
{
    win_open(2, 10, 5, 19, 0, 0x0F, 0x07);   // inside: 2 rows x 8 columns
    win_write(0, 5, 0x0E, "abcdefgh");
    win_write(2, 0, 0x0E, "outside");          // below the inside: nothing
    win_write(0, -2, 0x0E, "xyz");             // starts left of the inside
    // Of "abcdefgh" at column 5, columns 5 to 7 hold "abc"; of "xyz" at column -2, the z alone
    // reaches column 0.
    EXPECT_EQ(glyphs(3, 10, 10), "│z    abc│");
    EXPECT_EQ(glyphs(4, 10, 10), "│        │");
    EXPECT_EQ(attr_at(3, 16), 0x0E);
}

TEST_F(ScreenTest, CentredAndRightAlignedWrites)
{
    win_open(0, 0, 2, 11, 5, 0x07, 0x07);   // no border: 12 columns
    // (12 - 4) / 2 = 4 blanks stand on the left.
    win_write_centred(0, 0x07, "abcd");
    win_write_right(1, 11, 0x07, "xy");      // last character at column 9
    EXPECT_EQ(rows(0, 0).substr(0, 12), "    abcd    ");
    EXPECT_EQ(rows(1, 1).substr(0, 12), "        xy  ");
}

TEST_F(ScreenTest, CloseRestoresWhatWasUnderneath)
{
    win_open(0, 0, 24, 79, 5, 0x07, 0x17);
    win_write(3, 3, 0x17, "underneath");
    // Text and attributes are compared separately, because a shadow can change the colour of a
    // cell and leave its character.
    std::string before_text = screen_text(), before_attrs = screen_attrs();
    int top = win_open(2, 2, 6, 20, 1, 0x0F, 0x4F);
    win_title("Top", TITLE_CENTRE, 0x0F);
    win_shadow(0x08);
    win_write(0, 0, 0x4F, "over");
    EXPECT_NE(screen_text(), before_text);
    // Row 7 is below the window's last row, 6, so closing has to restore cells outside the
    // window's own rectangle too.
    EXPECT_EQ(attr_at(7, 10), 0x08);   // the shadow below
    EXPECT_EQ(win_active(), top);
    ASSERT_EQ(win_close(), 0);
    EXPECT_EQ(screen_text(), before_text);
    EXPECT_EQ(screen_attrs(), before_attrs);
    EXPECT_EQ(win_close(), 0);
    // The first close above took the base window; with none left, closing reports -1.
    EXPECT_EQ(win_close(), -1);
}

TEST_F(ScreenTest, ActivateRaisesAWindowAndDirectsOutput)
{
    int a = win_open(0, 0, 4, 9, 0, 0x07, 0x07);
    int b = win_open(2, 5, 6, 14, 0, 0x07, 0x07);
    ASSERT_EQ(win_activate(a), 0);
    EXPECT_EQ(win_active(), a);
    win_write(2, 5, 0x07, "A");     // screen (3, 6): under b until a was raised
    EXPECT_EQ(screen_cell(3, 6).ch, 'A');
    // An unknown handle leaves the active window as it was, so the close below still takes a.
    EXPECT_EQ(win_activate(999), -1);
    win_close();                     // a goes, b shows again
    EXPECT_EQ(win_active(), b);
    EXPECT_EQ(screen_cell(3, 6).ch, ' ');
}

TEST_F(ScreenTest, PrintWrapsScrollsAndExpandsTabs)
{
    toolkit.tab_width = 4;
    win_open(0, 0, 3, 7, 0, 0x07, 0x07);   // inside: 2 rows x 6 columns
    win_print("ab\tc\n");
    win_print("123456789");                // wraps into a new line and scrolls
    // The first line, with its tab, has scrolled out. "123456" fills the six columns and the rest
    // wraps, which leaves the cursor after "789" at row 1, column 3. The window is 8 columns wide,
    // hence 72 blanks up to 80.
    EXPECT_EQ(rows(1, 2), "│123456│" + std::string(72, ' ') + "\n│789   │" + std::string(72, ' ') + "\n");
    int row, col;
    win_cursor(&row, &col);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 3);
    // A carriage return goes back to column 0 of the same row, so X replaces the 7.
    win_print("\rX");
    EXPECT_EQ(screen_cell(2, 1).ch, 'X');
}

TEST_F(ScreenTest, AWindowKeepsTheLinesScrolledOutAndScrollsOverThem)
{
    win_open(0, 0, 4, 11, 0, 0x07, 0x07);   // inside: 3 rows x 10 columns
    win_keep_lines(4);
    // Each line ends in a newline, so after L6 the cursor stands on an empty third row: L5, L6 and
    // a blank are in view and L1 to L4 have been scrolled out, just the four that are kept.
    for (const char* line : {"L1\n", "L2\n", "L3\n", "L4\n", "L5\n", "L6\n"}) win_print(line);
    EXPECT_EQ(win_kept_lines(), 4);
    // The inside's three rows, trailing blanks cut, joined by "|".
    auto inside = [this] {
        std::string out;
        for (int r = 1; r <= 3; ++r) {
            std::string row = rows(r, r).substr(3, 10);   // after the 3-byte "│"
            // For a blank row the search gives npos, and npos + 1 wraps to 0, so the row becomes
            // an empty string.
            out += row.substr(0, row.find_last_not_of(' ') + 1) + (r < 3 ? "|" : "");
        }
        return out;
    };
    EXPECT_EQ(inside(), "L5|L6|");
    struct Step {
        int key;
        const char* shows;
    } steps[] = {
        {KEY_HOME, "L1|L2|L3"}, {KEY_UP, "L1|L2|L3"}, {KEY_DOWN, "L2|L3|L4"}, {KEY_PGDN, "L5|L6|"},
        {KEY_DOWN, "L5|L6|"},   {KEY_PGUP, "L2|L3|L4"}, {KEY_UP, "L1|L2|L3"}, {KEY_END, "L5|L6|"},
    };
    for (const Step& s : steps) {
        // A scroll key counts as handled even when the view is already at its end, as with Up
        // after Home. A page is three rows: from L2 at the top, PgDn goes to L5.
        EXPECT_TRUE(win_scroll_key(s.key));
        EXPECT_EQ(inside(), s.shows) << "after key " << std::hex << s.key;
    }
    EXPECT_FALSE(win_scroll_key(KEY_ENTER));
    EXPECT_EQ(inside(), "L5|L6|") << "other keys leave the view";

    // Printing shows the newest lines again; past four kept lines the
    // oldest go and the marker stands first.
    win_scroll_key(KEY_HOME);
    win_print("L7\nL8\n");
    // Six lines have now scrolled out and L3 to L6 are kept. The marker for the two lost ones
    // takes a row of its own in the view but is not in the kept count, so PgDn from it lands on
    // L5.
    EXPECT_EQ(inside(), "L7|L8|");
    EXPECT_EQ(win_kept_lines(), 4);
    win_scroll_key(KEY_HOME);
    EXPECT_EQ(inside(), "... 2 earl|L3|L4");
    win_scroll_key(KEY_PGDN);
    EXPECT_EQ(inside(), "L5|L6|L7");
    win_close();

    // A window that keeps nothing does not scroll.
    win_open(0, 0, 4, 11, 0, 0x07, 0x07);
    for (const char* line : {"L1\n", "L2\n", "L3\n", "L4\n"}) win_print(line);
    EXPECT_EQ(win_kept_lines(), 0);
    win_scroll_key(KEY_HOME);
    EXPECT_EQ(inside(), "L3|L4|");
}

TEST_F(ScreenTest, FillCharacterClearsNewWindows)
{
    // Must be set before the window opens, as opening is what fills the inside.
    toolkit.fill_char = 0xB0;
    win_open(0, 0, 2, 4, 0, 0x07, 0x07);
    EXPECT_EQ(screen_cell(1, 2).ch, 0xB0);
}

TEST_F(ScreenTest, LongTitleKeepsItsEnd)
{
    win_open(0, 0, 2, 11, 0, 0x07, 0x07);   // 10 columns of border for the title
    win_title("/home/user/scripts/a.kel", TITLE_LEFT, 0x07);
    // Three dots and the last seven characters make up the ten columns, so the file name stays
    // readable.
    EXPECT_EQ(row_prefix(0, 12), "┌...s/a.kel┐");
}

TEST_F(ScreenTest, SavedImageComesBack)
{
    win_open(5, 5, 10, 30, 0, 0x0F, 0x0E);
    win_write(0, 0, 0x0E, "message");
    // The copy has to outlive both the closing of the window and the clearing of the screen.
    ScreenImage image = screen_copy();
    win_close();
    screen_clear(0x07);
    screen_paste(image);
    EXPECT_EQ(screen_cell(6, 6).ch, 'm');
    EXPECT_EQ(screen_cell(6, 6).attr, 0x0E);
}

TEST_F(ScreenTest, KeysComeFromTheQueueFirstThenTheScript)
{
    screen_start_memory("F7 \"ab\" Enter");
    EXPECT_TRUE(keys_waiting());
    // Pushed after the script was set, yet read before it.
    ASSERT_EQ(key_push(KEY_ESC), 0);
    EXPECT_EQ(key_read(), KEY_ESC);
    EXPECT_EQ(key_read(), KEY_F7);
    EXPECT_EQ(key_read(), 0x1E61);
    EXPECT_EQ(key_read(), 0x3062);
    EXPECT_EQ(key_read(), KEY_ENTER);
    EXPECT_FALSE(keys_waiting());
    // Running out of script throws instead of waiting, so a test with too few keys fails at once
    // rather than hanging.
    EXPECT_THROW(key_read(), KeyScriptExhausted);
}

TEST_F(ScreenTest, KeyQueueHoldsSixtyFourKeys)
{
    for (int i = 0; i < KEY_QUEUE_SIZE; ++i) ASSERT_EQ(key_push(0x1E61), 0);
    // A full queue refuses the new key and keeps the 64 it has, as the reads below show.
    EXPECT_EQ(key_push(0x1E61), -1);
    for (int i = 0; i < KEY_QUEUE_SIZE; ++i) ASSERT_EQ(key_read(), 0x1E61);
    EXPECT_FALSE(keys_waiting());
}

TEST_F(ScreenTest, HelpHookTakesF1)
{
    // Static, so that the lambda can count without a capture; set to 0 again because it outlives a
    // run of the test.
    static int shown = 0;
    shown = 0;
    toolkit.help_hook = [] { ++shown; };
    screen_start_memory("F1 Esc");
    // key_read calls the hook for F1 and goes on to the next key, so its caller does not see the
    // F1.
    EXPECT_EQ(key_read(), KEY_ESC);
    EXPECT_EQ(shown, 1);
}

}  // namespace
