// Input formats and the formatted line input.
#include <gtest/gtest.h>

#include "toolkit/format.h"
#include "toolkit/input.h"
#include "toolkit/tk_fixture.h"
#include "toolkit/tkerror.h"

namespace {

// Tests format strings from parsing to line input. parse_format turns a string into an
// InputFormat, whose positions format_accepts and format_store judge and convert one character at
// a time. LineInput pairs such a format with the text typed so far, and line_input_key changes it
// key by key. The InputTest cases run input_line in a window of the memory screen with keys queued
// beforehand; when these run out, KeyScriptExhausted ends the call and leaves the drawn screen to
// be checked.
TEST(Format, ParsesLiteralsModesAndSets)
{
    InputFormat f;
    ASSERT_EQ(parse_format("'Enter New KEL Script Name: ' !R!F!R!FFFFFF'.KEL'", f), 0);
    ASSERT_EQ(f.positions.size(), 7u);
    ASSERT_EQ(f.literals.size(), 2u);
    EXPECT_EQ(f.literals[0].after, 0);
    EXPECT_EQ(f.literals[0].text, "Enter New KEL Script Name: ");
    EXPECT_EQ(f.literals[1].after, 7);
    EXPECT_EQ(f.literals[1].text, ".KEL");
    // !R! switches a mode for the positions after it: the first one makes Enter refused at
    // position 0, the second lifts that for the six that follow.
    EXPECT_FALSE(f.positions[0].enter_ok);
    for (int i = 1; i < 7; ++i)
        EXPECT_TRUE(f.positions[i].enter_ok) << i;
    EXPECT_TRUE(f.enter_at_end);

    // The same f is parsed again, and two positions instead of nine show that a parse starts from
    // an empty format. Blanks between the parts make no position, and a literal may also stand in
    // double quotes.
    ASSERT_EQ(parse_format("<ESWesw> [ab] \"x\"", f), 0);
    ASSERT_EQ(f.positions.size(), 2u);
    EXPECT_EQ(f.positions[0].set, "ESWesw");
    EXPECT_EQ(f.positions[1].kind, InputClass::NOT_IN_SET);

    // In order: an unclosed literal, mode and set, an empty set, an unknown letter, an unknown
    // mode, and a bad character after two good positions.
    for (const char* bad : {"'open", "!R", "<abc", "[]", "Q", "!Z!", "##&"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parse_format(bad, f), -1);
    }
}

TEST(Format, ClassesAcceptTheirCharacters)
{
    struct Case {
        const char* format;
        const char* accepted;
        const char* refused;
    } cases[] = {
        {"*", "a Z~!", "\x7f"},
        {"#", "0123456789", "a -+"},
        {"%", "09 ", "a-"},
        {"9", "5+-.", "a e"},
        {"A", "aZ ", "1_"},
        {"U", "aZ ", "1"},
        {"X", "a1 ", "-_"},
        {"P", "a1 ", "-"},
        {"H", "09afAF", "gG "},
        {"D", "1-/", "a ."},
        {"T", "1()- ", "a+"},
        {"Y", "YNyn", "ax "},
        {"F", "aZ9._-~", "*?;,=+<>|/[]\"\\"},
        {"W", "aZ9._-*?/", ";,=+<>|[]\""},
        {"<ESWesw>", "ESWesw", "aNn "},
        {"[xy]", "az ", "xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        InputFormat f;
        ASSERT_EQ(parse_format(c.format, f), 0);
        for (const char* p = c.accepted; *p; ++p)
            EXPECT_TRUE(format_accepts(f.positions[0], *p)) << *p;
        for (const char* p = c.refused; *p; ++p)
            EXPECT_FALSE(format_accepts(f.positions[0], *p)) << *p;
    }
    InputFormat f;
    parse_format("#", f);
    EXPECT_TRUE(format_accepts(f.positions[0], ' ', true)) << "form fields take a blank anywhere";
}

TEST(Format, CaseClassesStoreTheirCase)
{
    InputFormat f;
    ASSERT_EQ(parse_format("ULM", f), 0);
    EXPECT_EQ(format_store(f.positions[0], 'a', 0), 'A');
    EXPECT_EQ(format_store(f.positions[1], 'A', 0), 'a');
    EXPECT_EQ(format_store(f.positions[2], 'a', 0), 'A');
    // The third argument is the character before: M stores lower case after a letter and upper
    // case after 0 or '-', so a word gets a capital.
    EXPECT_EQ(format_store(f.positions[2], 'A', 'x'), 'a');
    EXPECT_EQ(format_store(f.positions[2], 'a', '-'), 'A');
}

// Feeds keys to the typing rules; returns the steps as letters
// (t taken, r refused, E enter, X escape).
std::string steps(LineInput& in, const std::vector<int>& keys)
{
    std::string out;
    for (int key : keys) {
        switch (line_input_key(in, key)) {
        case LineStep::TAKEN: out += 't'; break;
        case LineStep::REFUSED: out += 'r'; break;
        case LineStep::ENTER: out += 'E'; break;
        case LineStep::ESCAPE: out += 'X'; break;
        }
    }
    return out;
}

TEST(Format, LineInputEdgeCases)
{
    struct Case {
        const char* format;
        const char* script;
        const char* steps;
        const char* typed;
    } cases[] = {
        // Enter refused before the first character; at most seven taken.
        {"!R!F!R!FFFFFF", "Enter a Enter", "rtE", "a"},
        {"!R!F!R!FFFFFF", "\"abcdefgh\" Enter", "tttttttrE", "abcdefg"},
        {"!R!F!R!FFFFFF", "a Backspace Enter", "ttr", ""},
        {"<ESWesw>", "a N E", "rrt", "E"},
        {"<ESWesw>", "w Enter", "tE", "w"},
        {"%%%%", "\"1 2a34\" Enter", "tttrtrE", "1 23"},
        {"#'.'##", "\"12\" Esc", "ttX", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " / " + c.script);
        LineInput in;
        ASSERT_EQ(parse_format(c.format, in.format), 0);
        // In "1 2a34" the a is refused by its class and the 4 because all four positions are full,
        // which gives tttrtrE and leaves "1 23".
        EXPECT_EQ(steps(in, parse_key_script(c.script)), c.steps);
        EXPECT_EQ(in.typed, c.typed);
    }
}

class InputTest : public MemoryScreen {};

TEST_F(InputTest, ShowsPromptThenSuffixWhenFull)
{
    win_open(10, 10, 14, 70, 0, 0x0E, 0x5F);
    char name[68] = "old";
    keys("\"abcdef\"");
    EXPECT_THROW(input_line(name, sizeof name, "'Name: ' !R!F!R!FFFFFF'.KEL'"), KeyScriptExhausted);
    EXPECT_EQ(glyphs(11, 11, 20), "Name: abcdef        ");
    keys("g");
    // input_line draws at the window's cursor, so the cursor goes back to the corner; the blanks
    // expected after g show that the earlier abcdef is wiped.
    win_gotoxy(0, 0);
    EXPECT_THROW(input_line(name, sizeof name, "'Name: ' !R!F!R!FFFFFF'.KEL'"), KeyScriptExhausted);
    EXPECT_EQ(glyphs(11, 11, 20), "Name: g             ");

    keys("\"abcdefg\" Enter");
    win_gotoxy(0, 0);
    EXPECT_EQ(input_line(name, sizeof name, "'Name: ' !R!F!R!FFFFFF'.KEL'"), 0);
    EXPECT_STREQ(name, "abcdefg");
    EXPECT_EQ(glyphs(11, 11, 20), "Name: abcdefg.KEL   ");
    EXPECT_EQ(attr_at(11, 11), 0x5F);
}

TEST_F(InputTest, EscEmptiesTheBufferAndBadFormatFails)
{
    win_open(10, 10, 14, 70, 0, 0x0E, 0x5F);
    char name[16] = "kept";
    keys("\"ab\" Esc");
    EXPECT_EQ(input_line(name, sizeof name, "FFFF"), 1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(input_line(name, sizeof name, "'unclosed"), -1);
    EXPECT_EQ(toolkit_error.code, TK_BAD_FORMAT);
    EXPECT_STREQ(toolkit_error_text(TK_BAD_FORMAT), "Invalid format string");
}

TEST_F(InputTest, SmallBufferKeepsWhatFits)
{
    win_open(10, 10, 14, 70, 0, 0x0E, 0x5F);
    char name[4] = "";
    keys("\"abcdef\" Enter");
    EXPECT_EQ(input_line(name, sizeof name, "FFFFFF"), 0);
    // Three characters and the terminator fill the four bytes. The rest is cut without an error:
    // the call still returned 0.
    EXPECT_STREQ(name, "abc");
}

}  // namespace
