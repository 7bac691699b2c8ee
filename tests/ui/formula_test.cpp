// The formula builder's catalogue and the text it builds from answers.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/formula.h"

namespace {

// Checks the formula catalogue, the text composed from a list of answers, and the list and prompt
// windows that pick_formula draws. The catalogue and text tests compare plain values; entries are
// looked up by name, and an unknown name marks the test failed. The screen tests feed a key script
// to a memory screen, let the builder run until it returns or the keys run out, and then read
// characters and attributes back from the cells. They reach an entry by counting Down keys, so
// they depend on the catalogue order that the first test pins.
const FormulaEntry& entry(const char* name)
{
    for (const FormulaEntry& e : formula_table)
        if (strcmp(e.name, name) == 0)
            return e;
    // ADD_FAILURE does not leave the function, so a valid reference must still be returned; the
    // first entry lets the caller carry on.
    ADD_FAILURE() << "no entry " << name;
    return formula_table[0];
}

TEST(FormulaTable, OrderAndShapeOfTheCatalogue)
{
    // The screen tests rely on these positions: five Downs reach C and twenty-four reach MOV.
    // Moving an entry means changing their key scripts too.
    EXPECT_STREQ(formula_table[0].name, "AD");
    EXPECT_STREQ(formula_table[5].name, "C");
    EXPECT_STREQ(formula_table[24].name, "MOV");
    EXPECT_STREQ(formula_table[44].name, "WRITELN");
    int price_arrays = 0;
    for (const FormulaEntry& e : formula_table) {
        SCOPED_TRACE(e.name);
        if (e.kind == FormulaKind::PRICE_ARRAY) {
            price_arrays++;
            // ASSERT rather than EXPECT, because the next line reads param[0].
            ASSERT_EQ(e.params, 1);
            EXPECT_EQ(e.param[0]->format, std::string("9999"));
        }
        for (int i = 0; i < e.params; i++)
            ASSERT_NE(e.param[i], nullptr);
    }
    EXPECT_EQ(price_arrays, 5);   // C H L O V
    EXPECT_EQ(entry("NEG").params, 1);
    EXPECT_EQ(entry("NEG").param[0]->kind, AnswerKind::NAME);
}

TEST(FormulaTable, ListLinesCutLongNames)
{
    EXPECT_EQ(formula_list_line(entry("CORRCOEF")), "CORRCOE - CORRELATION COEFFICIENT");
    EXPECT_EQ(formula_list_line(entry("MACDTRIGGER")), "MACDTRI - VALUE OF MACD TRIG");
    EXPECT_EQ(formula_list_line(entry("AD")), "AD - ACCUMULATION/DISTRIBUTION");
}

TEST(FormulaText, ResultRules)
{
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        const char* expected;
    };
    // Blanks around an answer are dropped and a letter choice is upper-cased and quoted, so "C", "
    // 10", "s" gives MOV(C,10,'S'). Price arrays take square brackets instead. An empty answer
    // keeps its place, as the leading comma in MOV(,10,'E') shows.
    const Case cases[] = {
        {"AD", {}, "AD()"},
        {"CORRCOEF", {}, "CORRCOEF()"},
        {"C", {"-1  "}, "C[-1]"},
        {"MOV", {"C              ", "10  ", "E"}, "MOV(C,10,'E')"},
        {"MOV", {"C", "  10", "s"}, "MOV(C,10,'S')"},
        {"MOV", {"", "10", "e"}, "MOV(,10,'E')"},
        {"ROC", {"C", "5", "%"}, "ROC(C,5,'%')"},
        {"LINREG", {"CLOSE_ARRAY", "-10", "0"}, "LINREG(CLOSE_ARRAY,-10,0)"},
        {"DIVBY", {"H", "2.5"}, "DIVBY(H,2.5)"},
        {"NEG", {"C"}, "NEG(C)"},
        {"V", {""}, "V[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(formula_text(entry(c.name), c.answers), c.expected);
    }
}

TEST(FormulaText, LongestAnswersFitTheLimit)
{
    for (const FormulaEntry& e : formula_table) {
        SCOPED_TRACE(e.name);
        std::vector<std::string> answers;
        // Fills every answer to the full width of its format, with no blanks that could be
        // trimmed: "9999" gives four nines, and so C[9999].
        for (int i = 0; i < e.params; i++)
            answers.push_back(std::string(strlen(e.param[i]->format), '9'));
        EXPECT_LE(formula_text(e, answers).size(), size_t(FORMULA_TEXT_MAX));
    }
}

TEST(FormulaList, PlacedAwayFromTheCursor)
{
    // The list is nine rows high. From row 12 it ends at 20, and from row 3 it ends at 11, so a
    // cursor on row 12 is the first that lets it open above.
    EXPECT_EQ(formula_list_top(3), 12);
    EXPECT_EQ(formula_list_top(11), 12);
    EXPECT_EQ(formula_list_top(12), 3);
    EXPECT_EQ(formula_list_top(22), 3);
}

}  // namespace

// The list and the prompts on the screen, through the memory backend.
#include "toolkit/screen.h"

namespace {

// Adds one character per column, so a position in the string is also a screen column.
std::string screen_row(int row)
{
    std::string out;
    for (int col = 0; col < SCREEN_COLS; col++)
        out += static_cast<char>(screen_cell(row, col).ch);
    return out;
}

// Searches row by row, so a text that runs over two rows is not found.
bool screen_has(const std::string& text)
{
    for (int row = 0; row < SCREEN_ROWS; row++)
        if (screen_row(row).find(text) != std::string::npos)
            return true;
    return false;
}

class FormulaScreen : public ::testing::Test {
protected:
    std::optional<std::string> result;
    // Tells a builder that returned without a formula from one still waiting for a key; `result`
    // is empty in both cases.
    bool returned = false;
    void TearDown() override { screen_end(); }

    // Runs the builder with the cursor on screen row `cursor_row` of a
    // window like the editor's.
    void pick(int cursor_row, const std::string& keys)
    {
        screen_start_memory(keys.c_str());
        win_open(2, 1, 23, 78, 1, 0x1E, 0x1F);
        // Inside the border, window row 0 is screen row 3, hence the subtraction: cursor row 12
        // becomes window row 9.
        win_gotoxy(cursor_row - 3, 0);
        // Running out of keys is a normal end here: the exception leaves the windows as drawn, and
        // the tests inspect them in that state.
        try {
            result = pick_formula();
            returned = true;
        } catch (const KeyScriptExhausted&) {
        }
    }
};

TEST_F(FormulaScreen, ListOpensAwayFromTheCursor)
{
    struct Case {
        int cursor_row;
        int list_top;
    };
    for (const Case c : {Case{3, 12}, Case{11, 12}, Case{12, 3}, Case{22, 3}}) {
        SCOPED_TRACE(c.cursor_row);
        pick(c.cursor_row, "");
        ASSERT_FALSE(returned);
        EXPECT_NE(screen_row(c.list_top).find("Formula Builder"), std::string::npos) << screen_row(c.list_top);
        EXPECT_NE(screen_row(c.list_top + 1).find("AD - ACCUMULATION/DISTRIBUTION"), std::string::npos);
        // Opposite corners of the list: for cursor row 3 they are row 12, column 2 and row 20,
        // column 77.
        EXPECT_EQ(screen_cell(c.list_top, 2).ch, 0xDA);
        EXPECT_EQ(screen_cell(c.list_top + 8, 77).ch, 0xD9);
        EXPECT_EQ(screen_cell(c.list_top + 1, 10).attr, 0x70) << "the bar on the first entry";
    }
}

TEST_F(FormulaScreen, UnderMonochromeTheBarShowsReversed)
{
    // The flag is global, so the destructor clears it even when an ASSERT leaves the test early;
    // otherwise later tests would draw in monochrome.
    struct Monochrome {
        Monochrome() { toolkit.video.monochrome = true; }
        ~Monochrome() { toolkit.video.monochrome = false; }
    } monochrome;
    pick(3, "Down");
    ASSERT_FALSE(returned);
    EXPECT_TRUE(mono_look(screen_cell(14, 10).attr).reverse) << "the bar on the second entry";
    EXPECT_FALSE(mono_look(screen_cell(13, 10).attr).reverse);
}

TEST_F(FormulaScreen, LongNamesAreShownCut)
{
    pick(3, "Down Down Down Down Down Down Down Down");
    ASSERT_FALSE(returned);
    // Eight Downs scroll the seven visible rows. Finding the cut name first proves the entry is on
    // screen, so the next check cannot pass merely because it is out of view.
    EXPECT_TRUE(screen_has("CORRCOE - CORRELATION COEFFICIENT"));
    EXPECT_FALSE(screen_has("CORRCOEF"));
}

TEST_F(FormulaScreen, PromptsOneByOneBelowTheListTop)
{
    std::string down24;
    for (int i = 0; i < 24; i++)
        down24 += "Down ";
    pick(3, down24 + "Enter \"C\" Enter");
    ASSERT_FALSE(returned);
    EXPECT_NE(screen_row(14).find("MOVING AVERAGE"), std::string::npos) << screen_row(14);
    EXPECT_TRUE(screen_has("Enter DATA ARRAY NAME : C"));
    EXPECT_TRUE(screen_has("Enter Number of Periods : "));
    EXPECT_EQ(screen_cell(20, 62).ch, 0xD9) << "rows list top + 2 to list top + 3 + 5";

    // The lower-case answer comes back as 'W', upper-cased and quoted as in the text tests.
    pick(3, down24 + "Enter \"C\" Enter \"10\" Enter \"w\" Enter");
    ASSERT_TRUE(returned);
    EXPECT_EQ(result, "MOV(C,10,'W')");
    EXPECT_FALSE(screen_has("MOVING AVERAGE")) << "the prompt window is closed";

    // Esc at the second prompt abandons the whole formula, including the answer already given.
    pick(3, down24 + "Enter \"C\" Enter Esc");
    ASSERT_TRUE(returned);
    EXPECT_EQ(result, std::nullopt);
}

TEST_F(FormulaScreen, TwoLinePromptTakesTheAnswerOnItsSecondLine)
{
    // No Enter follows the answer, so the prompt is still open when the keys run out.
    pick(3, "Down Down Down Down Down Enter \"-1\"");
    ASSERT_FALSE(returned);
    EXPECT_TRUE(screen_has("Enter Days Prior to Today?"));
    EXPECT_TRUE(screen_has("(Today = 0, Yesterday = -1, etc)  : -1"));
}

TEST_F(FormulaScreen, ListAndPromptColoursAndShadow)
{
    struct Case {
        const char* what;
        int row, col;
        int attr;
    };
    // The list at rows 12-20, columns 2-77.
    pick(3, "");
    ASSERT_FALSE(returned);
    // The cells below are fixed coordinates, so the test stops here if the list opened elsewhere.
    ASSERT_NE(screen_row(12).find("Formula Builder"), std::string::npos) << screen_row(12);
    // The shadow cells lie just outside the frame: column 78 is one past the right edge, row 21
    // one below the bottom.
    const Case list[] = {
        {"list border", 12, 70, 0x4F},
        {"list inside", 14, 70, 0x3E},
        {"list title", 12, 39, 0x0F},
        {"shadow beside", 13, 78, 0x07},
        {"shadow below", 21, 40, 0x07},
    };
    for (const Case& c : list) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(screen_cell(c.row, c.col).attr, c.attr);
    }
    // The prompts of MOV at rows 14-20, columns 2-62.
    std::string down24;
    for (int i = 0; i < 24; i++)
        down24 += "Down ";
    pick(3, down24 + "Enter");
    ASSERT_FALSE(returned);
    // The prompt title shares its border's attribute, while the list title has one of its own.
    const Case prompts[] = {
        {"prompt border", 20, 30, 0x43},
        {"prompt title", 14, 32, 0x43},
        {"prompt inside", 16, 30, 0x0F},
    };
    for (const Case& c : prompts) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(screen_cell(c.row, c.col).attr, c.attr);
    }
}

}  // namespace
