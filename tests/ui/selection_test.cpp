// The selection builder: the generated script, reading .SEL files back,
// the results heading and paging, the .LST file, and the screens driven
// through the memory backend.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <sstream>
#include <unistd.h>
#include <sys/stat.h>

#include "base/config.h"
#include "common/files.h"
#include "machine/errors.h"
#include "pml/tickers.h"
#include "shell/run.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/tk_fixture.h"
#include "trading/report.h"
#include "ui/selection.h"

namespace fs = std::filesystem;


namespace {

// Reports pile up here through capture_report, so a test that looks at them clears the string
// first, or text from an earlier load would be compared as well.
std::string reports;   // what line_error reported
// The hook in error_state is a plain function pointer and can carry no state, which is why the
// text goes to a variable at namespace scope. It appends, so a second, unwanted report would show
// up in the comparison.
void capture_report(const char* text)
{
    reports += text;
}

// There is no length check: the text and its closing NUL must fit the fixed-size field of
// `selection`.
void set(char* field, const char* text)
{
    std::strcpy(field, text);
}

// These tests work on the global `selection` and need no screen. The form, the error state and the
// sorted rows outlive a test, so they are put back on both sides of it as needed.
class SelectionTest : public ::testing::Test {
protected:
    // Must stay above `dir`: members are initialized in the order of declaration, and `dir` reads
    // its path from here.
    TempDir temp;
    fs::path dir = temp.path();
    void SetUp() override
    {
        selection = Selection{};
        reports.clear();
        // From here on an error report lands in `reports`, where a test can compare it as text.
        error_state.report = capture_report;
    }
    void TearDown() override
    {
        // Takes capture_report out again, so that reports of later tests do not go to this file's
        // string.
        error_state = ErrorState{};
        selection = Selection{};
        sort_reset();
    }
    // Returns a temporary string. Calling c_str() on it inside the argument list is fine, as the
    // string lives until the call is over; a pointer kept for longer would dangle.
    std::string path(const char* name) const { return (dir / name).string(); }
};

// A filled form and the text it generates.
const char* const EXAMPLE_SCRIPT =
    "F1 : ARRAY;\n"
    "F1 = CCI(14);\n"
    "{01=CCI      Title for F1}\n"
    "F2 : ARRAY;\n"
    "F2 = RSI(14);\n"
    "C1 = F1 > 100;\n"
    "C3 = F2 < 30;\n"
    "IF (C1 AND C3) THEN\n"
    "\tsortout(ticker,F1,F2);\n";

// The gaps are deliberate test data: F2 has no title, so its heading falls back to the formula
// text and no {02= line is written, and the empty second condition must leave the third one named
// C3, not C2.
void fill_example()
{
    set(selection.formula[0], "CCI(14)");
    set(selection.title[0], "CCI");
    set(selection.formula[1], "RSI(14)");
    set(selection.condition[0], "F1 > 100");
    set(selection.condition[2], "F2 < 30");
}

TEST_F(SelectionTest, GeneratedScriptAndLayout)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing;
        // they write straight to the global form.
        void (*fill)();
        const char* script;
        std::vector<std::string> titles;
        const char* row_format;
    };
    // Numbers in the script are field numbers, not a running count: filled fields 2 and 5 give F2
    // and F5. A title without a formula produces nothing. The row format has one %s for the ticker
    // and one %8.2f for each filled formula.
    const Case cases[] = {
        {"empty form", [] {}, "sortout(ticker);\n", {"TICKER"}, "%s \n"},
        {"blank fields count as empty",
         [] {
             set(selection.formula[0], "   ");
             set(selection.title[0], "ABC");
             set(selection.condition[0], " \t ");
         },
         "sortout(ticker);\n", {"TICKER"}, "%s \n"},
        {"example", fill_example, EXAMPLE_SCRIPT, {"TICKER", "CCI", "RSI(14)"}, "%s %8.2f %8.2f \n"},
        {"one condition, no formula",
         [] { set(selection.condition[5], "C > 10"); },
         "C6 = C > 10;\nIF (C6) THEN\n\tsortout(ticker);\n", {"TICKER"}, "%s \n"},
        {"fields 2 and 5 keep their numbers",
         [] {
             set(selection.formula[1], "RSI(14)");
             set(selection.formula[4], "  CCI(20) ");
             set(selection.title[4], " Cci ");
         },
         "F2 : ARRAY;\nF2 = RSI(14);\nF5 : ARRAY;\nF5 = CCI(20);\n{05=Cci      Title for F5}\n"
         "sortout(ticker,F2,F5);\n",
         {"TICKER", "RSI(14)", "Cci"}, "%s %8.2f %8.2f \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case sets just its own fields, so leftovers of the previous case have to go first.
        selection = Selection{};
        c.fill();
        // Has to come before the checks below: generating the text also fills column_titles,
        // column_count and row_format, and trims the field buffers.
        EXPECT_EQ(selection_script_text(), c.script);
        EXPECT_EQ(selection.column_titles, c.titles);
        // The ticker column is counted too: the example has two formulas and a count of 3.
        EXPECT_EQ(selection.column_count, static_cast<int16_t>(c.titles.size()));
        EXPECT_STREQ(selection.row_format, c.row_format);
    }
    // The buffers themselves keep the trimmed text.
    EXPECT_STREQ(selection.formula[4], "CCI(20)");
    // Relies on the last case of the table still being in the form; a case added after it would
    // change what is found here.
    EXPECT_STREQ(selection.title[4], "Cci");
}

// Writes, loads and writes again. Comparing the second file with the same text shows that what
// loading changes in the form, such as a padded title, does not reach the next file.
TEST_F(SelectionTest, SaveWritesTheScriptAndLoadReadsItBack)
{
    fill_example();
    std::string error;
    ASSERT_EQ(write_selection_script(path("A.SEL").c_str(), &error), 0) << error;
    EXPECT_EQ(read_file(path("A.SEL")), EXAMPLE_SCRIPT);

    load_selection(path("A.SEL").c_str());
    EXPECT_STREQ(selection.formula[0], "CCI(14)");
    // In the file a title is padded to 8 characters and followed by a blank and the "Title for"
    // text. Loading takes the 8 characters as they are, so "CCI" comes back with five blanks.
    EXPECT_STREQ(selection.title[0], "CCI     ");   // trimmed when next written
    EXPECT_STREQ(selection.formula[1], "RSI(14)");
    EXPECT_STREQ(selection.title[1], "");
    EXPECT_STREQ(selection.condition[0], "F1 > 100");
    // The gap between C1 and C3 survives, since loading places a text by the number in its line
    // and not by its order in the file.
    EXPECT_STREQ(selection.condition[1], "");
    EXPECT_STREQ(selection.condition[2], "F2 < 30");

    ASSERT_EQ(write_selection_script(path("B.SEL").c_str(), &error), 0) << error;
    EXPECT_EQ(read_file(path("B.SEL")), EXAMPLE_SCRIPT);

    // Surrounding blanks of a hand-edited file are lost in the round trip,
    // and a name differing only in case finds the file.
    write_file(path("hand.sel"), "F1 =   CCI(14)  ;\r\n{01=  CCI   Title for F1}\r\n");
    // Found as hand.sel. The carriage returns go too, and the F1 : ARRAY; line that the hand-made
    // file lacks is added when the form is written again.
    load_selection(path("HAND.SEL").c_str());
    ASSERT_EQ(write_selection_script(path("C.SEL").c_str(), &error), 0) << error;
    EXPECT_EQ(read_file(path("C.SEL")), "F1 : ARRAY;\nF1 = CCI(14);\n{01=CCI      Title for F1}\nsortout(ticker,F1);\n");
}

// A save that fails must report -1 with a message and leave the directory as it was: an existing
// file keeps its text and a new name does not appear.
TEST_F(SelectionTest, FailedSaveKeepsTheOldFile)
{
    std::string error;
    // The parent directory does not exist. The message has to name the path, so that the user can
    // tell which file was meant.
    EXPECT_EQ(write_selection_script(path("no/such/A.SEL").c_str(), &error), -1);
    EXPECT_NE(error.find("no/such/A.SEL"), std::string::npos);

    write_file(path("A.SEL"), "old\n");
    fill_example();
    // Takes away the right to create or rename entries in the directory, while A.SEL itself stays
    // writable. Opening A.SEL and truncating it in place would still succeed, so the -1 expected
    // below holds only for a save that needs to create an entry in the directory.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    // Root can write in spite of the mode bits, and then the saves below would succeed. The checks
    // above have already run by this point.
    if (access(dir.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore permissions";
    EXPECT_EQ(write_selection_script(path("A.SEL").c_str(), &error), -1);
    EXPECT_NE(error, "");
    EXPECT_EQ(read_file(path("A.SEL")), "old\n");
    EXPECT_EQ(write_selection_script(path("NEW.SEL").c_str(), &error), -1);
    // No empty or partial file may be left under the new name.
    EXPECT_FALSE(fs::exists(path("NEW.SEL")));
}

// Number 0, or no digits at all, stops the load with a ScriptError, whereas a number past the end
// of the form, as in F8, C7 or {08, is skipped without a word.
TEST_F(SelectionTest, HandEditedSelFiles)
{
    struct Case {
        const char* name;
        // A std::string and not a char pointer, because one case holds a NUL in the middle of its
        // text.
        std::string text;
        int error_line;           // 0: no error
        const char* formula1;
        const char* condition1;
        const char* title1;
    };
    // Longer than a formula field, so the load has to cut it instead of writing past the end of
    // the buffer.
    const std::string long_text(100, 'A');
    const Case cases[] = {
        {"F0 is invalid", "F1 = x;\nF0 = y;\n", 2, "x", "", ""},
        {"no digits is invalid", "C1 = a;\n\nZZZ= junk\n", 3, "", "a", ""},
        {"F8, C7, {08 and other letters are ignored",
         "F8 = x;\nC7 = y;\n{08=abc\nX1 = z;\nF1 : ARRAY;\nIF (C1) THEN\n\tsortout(ticker);\n", 0, "", "",
         ""},
        {"lower case first letters count", "f1 = mov(c,5,'s');\nc1 = f1 > 2;\n", 0, "mov(c,5,'s')", "f1 > 2", ""},
        {"a long text is cut to its field", "F1 = " + long_text + ";\n", 0,
         "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "", ""},
        {"binary bytes are kept, a NUL ends the text", std::string("F1 = \x01\xff\x80;\nC1 = ab\0cd;\n", 23), 0,
         "\x01\xff\x80", "ab", ""},
        {"no semicolon, CR LF end", "F1 = CCI(14)\r\nC1 = F1 > 1\r\n", 0, "CCI(14)", "F1 > 1", ""},
        {"short lines", "F1 =\nC1 = \n{01=\n", 0, "", "", ""},
        {"a } in a title ends it", "{01=ab}cd   Title for F1}\n", 0, "", "", "ab"},
        {"sign and blank in the number", "F 1= a\nC-1= b\n", 0, "a", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("T.SEL"), c.text);
        // The report of an earlier failing case would otherwise make the check for an empty string
        // fail.
        reports.clear();
        // Stays 0 when nothing is thrown, which is the table's value for a file without an error.
        int line = 0;
        try {
            load_selection(path("T.SEL").c_str());
        } catch (const ScriptError& e) {
            // The line number reaches the test twice, in the exception and in the reported text;
            // both are compared below.
            line = e.line;
        }
        EXPECT_EQ(line, c.error_line);
        if (c.error_line) {
            EXPECT_EQ(reports, "##line " + std::to_string(c.error_line) + " : Invalid SEL file\n");
        } else {
            EXPECT_EQ(reports, "");
        }
        EXPECT_STREQ(selection.formula[0], c.formula1);
        EXPECT_STREQ(selection.condition[0], c.condition1);
        EXPECT_STREQ(selection.title[0], c.title1);
        // The form is not reset between the cases, so these checks also show that a load clears
        // what the previous file left behind.
        for (int n = 1; n < SEL_FORMULAS; ++n) EXPECT_STREQ(selection.formula[n], "");
    }
    // A missing file is a new, empty selection.
    set(selection.formula[3], "x");
    load_selection(path("NONE.SEL").c_str());
    EXPECT_STREQ(selection.formula[3], "");
}

// Titles are cut into pieces of 8 characters, the width of a column, and stand on the bottom title
// line. "ABCDEFGHIJ" becomes "ABCDEFGH" above "IJ", and its extra line costs one data row: the
// page shrinks from 18 to 17.
TEST_F(SelectionTest, HeadingLines)
{
    struct Case {
        std::vector<std::string> titles;
        std::vector<std::string> heading;
        int page_size;
    };
    // The longest title has 29 characters and would need four pieces. Three are shown, and the
    // final ",'E')" is dropped. Trailing blanks are trimmed from a heading line, as after the
    // minus sign in the second one.
    const Case cases[] = {
        {{"TICKER"}, {"TICKER", "--------", "", ""}, 18},
        {{"TICKER", "RSI(14)", "CCI"},
         {"TICKER    RSI(14)      CCI", "-------- -------- --------", "", ""}, 18},
        {{"TICKER", "RSI(14)", "ABCDEFGHIJ"},
         {"                  ABCDEFGH", "TICKER    RSI(14)       IJ", "-------- -------- --------", ""}, 17},
        {{"TICKER", "MOV(C,10,'E') - MOV(C,20,'E')", "X"},
         {"         MOV(C,10", "         ,'E') -", "TICKER   MOV(C,20        X",
          "-------- -------- --------"},
         16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titles.back());
        selection.column_titles = c.titles;
        make_heading(RESULTS_INNER_ROWS);
        // Unused heading lines must be empty strings, not leftovers from the previous, longer
        // heading.
        for (int l = 0; l < HEADING_LINES; ++l) EXPECT_EQ(selection.heading[l], c.heading[l]) << "line " << l;
        EXPECT_EQ(selection.page_size, c.page_size);
        // The 2 stands for the row of column numbers above the titles and the row of dashes below
        // them.
        EXPECT_EQ(selection.first_row, selection.title_lines + 2);
    }
}

// With 40 rows and pages of 18, Down goes 0, 18, 36 and then stays, 36 being the last multiple of
// 18 below 40. End goes to 40 - 18 = 22 to fill the window, so Down from there lands on 36, not on
// 40. With 10 rows the top stays at 0.
TEST_F(SelectionTest, Paging)
{
    enum Key { DOWN, UP, END, HOME };
    struct Case {
        int rows;
        std::vector<Key> keys;
        std::vector<int> tops;
    };
    const Case cases[] = {
        {40, {DOWN, DOWN, DOWN, UP, UP, UP}, {18, 36, 36, 18, 0, 0}},
        {36, {DOWN, DOWN, END, HOME}, {18, 18, 18, 0}},
        {10, {END, DOWN, UP}, {0, 0, 0}},
        {40, {END, DOWN}, {22, 36}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        // The paging functions keep no position of their own: the caller passes the top row in and
        // stores the result, so the keys of a case build on one another.
        int top = 0;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            switch (c.keys[i]) {
            case DOWN: top = page_down(top, c.rows, 18); break;
            case UP: top = page_up(top, 18); break;
            case END: top = page_end(c.rows, 18); break;
            case HOME: top = 0; break;
            }
            EXPECT_EQ(top, c.tops[i]) << "key " << i;
        }
    }
}

TEST_F(SelectionTest, ResultsFile)
{
    selection.column_titles = {"TICKER", "RSI(14)"};
    // Needed before writing, because the file starts with the heading lines prepared here. Empty
    // heading lines are left out of the file, and so is the row of column numbers.
    make_heading(RESULTS_INNER_ROWS);
    selection.rows = {"AAA         1.00 \n", "BBB         2.00 \n"};
    std::string error;
    ASSERT_EQ(write_results(path("R.LST").c_str(), "w", &error), 0) << error;
    const std::string once = "TICKER    RSI(14)\n-------- --------\nAAA         1.00 \nBBB         2.00 \n";
    EXPECT_EQ(read_file(path("R.LST")), once);
    // Appending writes the heading again, so the file holds two complete reports one after the
    // other; "w" then brings it back to one.
    ASSERT_EQ(write_results(path("R.LST").c_str(), "a", &error), 0) << error;
    EXPECT_EQ(read_file(path("R.LST")), once + once);
    ASSERT_EQ(write_results(path("R.LST").c_str(), "w", &error), 0) << error;
    EXPECT_EQ(read_file(path("R.LST")), once);

    EXPECT_EQ(write_results(path("no/such/dir/R.LST").c_str(), "w", &error), -1);
    EXPECT_NE(error.find("R.LST"), std::string::npos);
}

}  // namespace

// ---------------------------------------------------------------------------
// The screens

namespace {

// Drives the real screens through the memory backend: keys() queues key names, the code under test
// reads them, and glyphs() and attr_at() look at what was drawn. When the queue runs dry
// KeyScriptExhausted is thrown, which leaves the windows open for inspection. Files are named
// relative to a temporary working directory.
class SelectionScreen : public MemoryScreen {
protected:
    TempDir temp;
    fs::path dir = temp.path();
    // The working directory belongs to the whole process, so it must be remembered and restored.
    fs::path old_cwd;
    void SetUp() override
    {
        MemoryScreen::SetUp();
        unbind_all_keys();
        selection = Selection{};
        release_ticker_list();   // the report's capacity follows a loaded list
        sort_reset();
        config = Config{};
        old_cwd = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override
    {
        unbind_all_keys();
        // A test stopped by KeyScriptExhausted can leave the printer pointer set, and the next
        // test must not start with it.
        run.printer = nullptr;
        error_state = ErrorState{};
        selection = Selection{};
        release_ticker_list();
        sort_reset();
        config = Config{};
        // Done here because `temp` is destroyed only after TearDown; by then the process should no
        // longer stand in that directory.
        fs::current_path(old_cwd);
        MemoryScreen::TearDown();
    }
    // Row `r` of the results window's inside (screen row 3 + r, from column 2).
    static std::string results_row(int r) { return glyphs(3 + r, 2, 76); }

    // A report of `rows` rows: ticker Tnn, column 2 = nn, column 3 = -nn.
    void fill_report(int rows, std::vector<std::string> titles)
    {
        for (int i = 0; i < rows; ++i) {
            // A new buffer for each row, gone at the end of the pass: the row must own its text
            // once sort_add_row returns. The padding makes the ticker 8 characters wide, like its
            // column, and i % 100 keeps the number to two digits.
            char ticker[16];
            std::snprintf(ticker, sizeof ticker, "T%02d     ", i % 100);
            SortValue values[3] = {{SortKind::STRING, 0, 0, ticker},
                                   {SortKind::REAL, 0, static_cast<float>(i), nullptr},
                                   {SortKind::REAL, 0, static_cast<float>(-i), nullptr}};
            sort_add_row(values, 3);
        }
        // Set by hand because no script is generated here. It must agree with the rows added
        // above: one string followed by two reals.
        std::strcpy(selection.row_format, "%s %8.2f %8.2f \n");
        selection.column_titles = std::move(titles);
        selection.column_count = static_cast<int16_t>(selection.column_titles.size());
        win_open(2, 1, 24, 78, 0, 0x4F, 0x1F);
        // Comes last, as it needs the titles and takes its height from the window just opened.
        make_heading(win_rows());
    }
    // The ticker of the first data row shown, "" when there is none.
    static std::string first_shown()
    {
        // Skips the number row, the title lines and the dashes, so it still finds the first data
        // row when the titles take more than one line.
        return glyphs(3 + selection.first_row, 2, 3);
    }
};

// Every key script here runs dry inside browse_results, so the exception is expected and the
// screen still shows the state after the last key.
TEST_F(SelectionScreen, BrowsePaging)
{
    struct Case {
        int rows;
        const char* keys;
        const char* first;   // the first row shown after the keys
    };
    // Column 2 counts up and column 3 down, so the first ticker tells which sort was used: T00 for
    // ascending tickers, T39 for descending ones or for column 3 ascending, where -39 comes first.
    const Case cases[] = {
        {40, "PgDn", "T18"},
        {40, "PgDn PgDn", "T36"},
        {40, "PgDn PgDn PgDn", "T36"},
        {40, "PgUp", "T00"},
        {40, "PgDn PgDn PgUp Home", "T00"},
        {40, "End", "T22"},
        {36, "PgDn PgDn", "T18"},
        {10, "End", "T00"},
        {10, "PgDn", "T00"},
        {40, "PgDn F10", "T00"},         // another key sorts again and shows the top
        {40, "Alt-D Alt-1", "T39"},      // a new sort in the new direction
        {40, "Alt-3", "T39"},            // column 3 ascending: -39 first
        {40, "Alt-3 Alt-5", "T39"},      // three columns: column 3 is kept
        {40, "Alt-3 F10", "T39"},        // a new sort of the same column
        {40, "Alt-D", "T00"},            // only the next sort is descending
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " " + c.keys);
        // The rows, the windows left open by the exception and the sort direction all carry over
        // from the previous case; without this the reports would add up.
        sort_reset();
        while (win_active() != 0) win_close();
        // Alt-D changes this field, and without the reset the cases after it would sort downwards.
        selection.direction = 'a';
        fill_report(c.rows, {"TICKER", "UP", "DOWN"});
        keys(c.keys);
        EXPECT_THROW(browse_results(1), KeyScriptExhausted);
        EXPECT_EQ(first_shown(), c.first) << screen_text();
    }
    // The last page of 40 rows holds rows 36-39 and nothing below them.
    EXPECT_EQ(selection.page_size, 18);
}

// Follows the rows from top to bottom for a two-line title: numbers, two title lines, dashes, then
// data from row 4. With 17 data rows the window's 21 rows are used up exactly.
TEST_F(SelectionScreen, HeadingAndPageOfTwoTitleLines)
{
    fill_report(40, {"TICKER", "ABCDEFGHIJ", "DOWN"});
    // With no keys queued, the first wait for a key ends the call, right after the page has been
    // drawn.
    keys("");
    EXPECT_THROW(browse_results(1), KeyScriptExhausted);
    EXPECT_EQ(results_row(0).substr(0, 27), "    1        2        3    ");
    EXPECT_EQ(attr_at(3, 2), 0x1B);
    // Three columns of 8 characters and a blank take 27 cells; beyond them the number row returns
    // to the window's normal colour.
    EXPECT_EQ(attr_at(3, 2 + 27), 0x1F);
    EXPECT_EQ(results_row(1).substr(0, 26), "         ABCDEFGH         ");
    EXPECT_EQ(results_row(2).substr(0, 26), "TICKER         IJ     DOWN");
    EXPECT_EQ(results_row(3).substr(0, 26), "-------- -------- --------");
    EXPECT_EQ(results_row(4).substr(0, 26), "T00          0.00     0.00");
    EXPECT_EQ(selection.page_size, 17);
    EXPECT_EQ(results_row(4 + 16).substr(0, 3), "T16");
    EXPECT_EQ(win_rows(), 4 + 17) << "T16 is on the last row of the window";
}

// Covers the answers for a name that is already taken: A appends, R replaces, C asks for another
// name and Esc gives up. The typed name gets .LST added.
TEST_F(SelectionScreen, PrintAsksAboutAnExistingFile)
{
    fill_report(3, {"TICKER", "UP", "DOWN"});
    const std::string heading = "TICKER         UP     DOWN\n-------- -------- --------\n";
    const std::string body = "T00          0.00     0.00 \nT01          1.00    -1.00 \nT02          2.00    -2.00 \n";
    const std::string printed = heading + body;
    struct Case {
        const char* keys;
        std::string before;   // "" : no file
        std::string after;
    };
    // The case with C must stay last: OTHER.LST is removed before each case, and the check after
    // the loop reads the file this one leaves.
    const Case cases[] = {
        {"Alt-P \"OUT\" Enter Esc", "", printed},
        {"Alt-P \"OUT\" Enter a Enter Esc", "old\n", "old\n" + printed},
        {"Alt-P \"OUT\" Enter R Enter Esc", "old\n", printed},
        {"Alt-P \"OUT\" Enter Esc Esc", "old\n", "old\n"},
        {"Alt-P Esc Esc", "old\n", "old\n"},
        {"Alt-P \"OUT\" Enter c Enter \"OTHER\" Enter Esc", "old\n", "old\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        fs::remove("OUT.LST");
        fs::remove("OTHER.LST");
        if (!c.before.empty()) std::ofstream("OUT.LST") << c.before;
        keys(c.keys);
        // Returns normally here, since each key script ends with the Esc that leaves the results.
        browse_results(1);
        EXPECT_EQ(read_file("OUT.LST"), c.after);
    }
    EXPECT_EQ(read_file("OTHER.LST"), printed) << "C asked for another name";
}

// Positions are written as window origin plus offset, so 3 + 13 is where a formula or condition
// field starts and 3 + 61 where a title field does.
TEST_F(SelectionScreen, FormLabelsAndKeyLine)
{
    keys("");
    // The missing key stops the editor while the untouched form is still on the screen.
    EXPECT_THROW(edit_selection("NEW.SEL"), KeyScriptExhausted);
    // The window's inside starts at screen row 3, column 3.
    EXPECT_EQ(glyphs(3 + 1, 3 + 13, 35), " Enter Formulas Below, e.g. CCI(14)");
    EXPECT_EQ(glyphs(3 + 0, 3 + 61, 6), "Column");
    EXPECT_EQ(glyphs(3 + 1, 3 + 61, 6), " Title");
    EXPECT_EQ(glyphs(3 + 2, 3 + 1, 12), "Formula F1  ");
    EXPECT_EQ(glyphs(3 + 8, 3 + 1, 12), "Formula F7  ");
    EXPECT_EQ(glyphs(3 + 10, 3 + 18, 37), " Enter Conditions Below, e.g. F1 > F2");
    EXPECT_EQ(glyphs(3 + 11, 3 + 1, 12), "Condition 1 ");
    EXPECT_EQ(glyphs(3 + 16, 3 + 1, 12), "Condition 6 ");
    EXPECT_EQ(attr_at(3 + 2, 3 + 13), 0x3F) << "the first formula field is active";
    EXPECT_EQ(attr_at(3 + 2, 3 + 61), 0x0E) << "its title field";
    EXPECT_EQ(attr_at(3 + 16, 3 + 13 + 42), 0x0E) << "the last condition field";
    EXPECT_NE(glyphs(2, 2, 76).find("KEL Selection Creation"), std::string::npos);
    std::string key_line = glyphs(24, 0, 80);
    for (const char* label : {"[F1]=Help", "[F3]=Save", "[F4]=Run Selection", "[F7]=Formula Builder", "[ESC]=Quit"})
        EXPECT_NE(key_line.find(label), std::string::npos) << label;
    EXPECT_EQ(glyphs(24, 25, 18), "[F4]=Run Selection");
    EXPECT_EQ(glyphs(24, 45, 20), "[F7]=Formula Builder");
}

TEST_F(SelectionScreen, EscKeepsTheFileF3SavesIt)
{
    write_file("A.SEL", EXAMPLE_SCRIPT);
    keys("\"X\" Esc \"N\"");
    // Esc after a change raises the question about saving, which the N answers; the file must be
    // the same byte for byte.
    EXPECT_EQ(edit_selection("A.SEL"), 0);
    EXPECT_EQ(read_file("A.SEL"), EXAMPLE_SCRIPT);
    EXPECT_EQ(win_active(), 0);

    keys("F3");
    EXPECT_EQ(edit_selection("EMPTY.SEL"), 0);
    // A form with nothing filled in is still saved, as a script that reports every ticker without
    // a condition.
    EXPECT_EQ(read_file("EMPTY.SEL"), "sortout(ticker);\n");
    EXPECT_EQ(selection.column_titles, std::vector<std::string>{"TICKER"});

    // A title refuses "}"; a name in another case saves the file that exists.
    write_file("lower.sel", "");
    // The brace is dropped while typing because it would end the title in the saved file, as a
    // load stops the title there. "a}b" therefore gives "ab".
    keys("\"X\" Tab \"a}b\" F3");
    EXPECT_EQ(edit_selection("LOWER.SEL"), 0);
    EXPECT_EQ(read_file("lower.sel"), "F1 : ARRAY;\nF1 = X;\n{01=ab       Title for F1}\nsortout(ticker,F1);\n");
    // Means something only on a file system that tells upper from lower case, where a second file
    // could have appeared.
    EXPECT_FALSE(fs::exists("LOWER.SEL"));

    // F7: the formula builder types its text into the field.
    keys("F7 \"R\" Down Enter \"14\" Enter F3");
    EXPECT_EQ(edit_selection("F7.SEL"), 0);
    EXPECT_EQ(read_file("F7.SEL"), "F1 : ARRAY;\nF1 = RSI(14);\nsortout(ticker,F1);\n");
    EXPECT_EQ(win_active(), 0);
}

// The question depends on whether the form's text differs from what was loaded, not on whether
// keys were typed: two blanks at the end of a field are trimmed away and count as no change.
TEST_F(SelectionScreen, EscAfterAChangeAsksWhetherToSave)
{
    const std::string one = "F1 : ARRAY;\nF1 = CCI(14);\nsortout(ticker,F1);\n";
    struct Case {
        const char* what;
        const char* keys;
        // Typing overwrites: "X" on CCI(14) gives XCI(14). After Esc at the question the cursor is
        // still on the second character, so the "Y" that follows is text, not an answer, and gives
        // XYI(14).
        std::string file;
    } cases[] = {
        {"N leaves the file as it was", "\"X\" Esc \"n\"", one},
        {"Y saves it", "\"X\" Esc \"Y\"", "F1 : ARRAY;\nF1 = XCI(14);\nsortout(ticker,F1);\n"},
        {"Esc goes back to the form as it was", "\"X\" Esc Esc \"Y\" F3",
         "F1 : ARRAY;\nF1 = XYI(14);\nsortout(ticker,F1);\n"},
        {"a change in a later field", "Down Down \"RSI(2)\" Esc \"y\"",
         "F1 : ARRAY;\nF1 = CCI(14);\nF2 : ARRAY;\nF2 = RSI(2);\nsortout(ticker,F1,F2);\n"},
        {"no change: no question", "Esc", one},
        {"a change taken back: no question", "End \"  \" Esc", one},
        {"Esc in the formula builder stays there", "F7 Esc Esc", one},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Some cases save, so the file is put back before each one.
        write_file("ONE.SEL", one);
        keys(c.keys);
        EXPECT_EQ(edit_selection("ONE.SEL"), 0);
        EXPECT_EQ(read_file("ONE.SEL"), c.file);
        EXPECT_EQ(win_active(), 0);
    }

    write_file("ONE.SEL", one);
    // Enter is ignored by the question, which goes on waiting until the keys run out.
    keys("\"X\" Esc Enter");
    EXPECT_THROW(edit_selection("ONE.SEL"), KeyScriptExhausted) << "other keys do not answer";
    EXPECT_TRUE(on_screen("Save changes to ONE.SEL? (Y/N)")) << screen_text();
}

// Runs the builder twice on a bad file: once without keys, to see the error box while it waits,
// and once with the key that closes it, to see the return value and that the file is untouched.
TEST_F(SelectionScreen, InvalidSelFileEndsTheBuilder)
{
    write_file("BAD.SEL", "F1 = RSI(14);\nF0 = x;\n");
    keys("");
    EXPECT_THROW(edit_selection("BAD.SEL"), KeyScriptExhausted);
    EXPECT_TRUE(on_screen("##line 2 : Invalid SEL file")) << "in the error box: " << screen_text();
    while (win_active() != 0) win_close();
    // The exception cut the first run short, so the error it recorded is cleared before the second
    // one.
    error_state = ErrorState{};
    keys("Enter");
    // -2 tells an unreadable selection from an ordinary exit, which returns 0.
    EXPECT_EQ(edit_selection("BAD.SEL"), -2);
    EXPECT_EQ(win_active(), 0) << "the key line is closed";
    EXPECT_EQ(read_file("BAD.SEL"), "F1 = RSI(14);\nF0 = x;\n");
}

TEST_F(SelectionScreen, SaveThatFailsKeepsTheForm)
{
    // A directory under the file's name makes the save fail whatever rights the test runs with.
    fs::create_directory("DIR.SEL");
    // Enter closes the error message. The form still counts as changed after the failed save, so
    // Esc asks its question and "n" is needed to get out.
    keys("\"CCI(20)\" F3 Enter Esc \"n\"");
    EXPECT_EQ(edit_selection("DIR.SEL"), 0);
    EXPECT_TRUE(fs::is_directory("DIR.SEL"));
    EXPECT_STREQ(selection.formula[0], "CCI(20)") << "the typed text is still in the form";
}

}  // namespace

namespace {

// The run pauses on any waiting key, so the keys meant for after the run
// are handed over when it releases its arrays at its end.
std::string keys_after_run;
// Holds the engine's own hook while the wrapper below stands in its place.
void (*release_arrays)() = nullptr;
// The engine's hook runs first, so its arrays are released as usual. The string is cleared after
// the keys are queued, so a second release adds nothing.
void release_and_hand_over_keys()
{
    if (release_arrays) release_arrays();
    memory_keys_add(keys_after_run.c_str());
    keys_after_run.clear();
}

// Runs over the bundled sample with the real engine.
class SelectionRun : public SelectionScreen {
protected:
    // The order matters: the base SetUp resets config, so the data directory is set after it, and
    // install_engine fills run_hooks, so the wrapper goes in after that or it would be
    // overwritten.
    void SetUp() override
    {
        SelectionScreen::SetUp();
        std::string data = std::string(KEL_SOURCE_DIR) + "/samples/data";
        // Leaves before the engine is installed. GoogleTest still calls TearDown after a skip
        // here, and that copes with hooks which were not set.
        if (!fs::exists(data)) GTEST_SKIP() << "no bundled sample";
        install_engine();
        release_arrays = run_hooks.free_declared_arrays;
        run_hooks.free_declared_arrays = release_and_hand_over_keys;
        std::strcpy(config.MSP_DATA_DIR[0], data.c_str());
        config.MAX_QUOTES = 200;
        // The list of the sample's tickers that the file pick offers. It is written to the
        // temporary directory, which is the current one by now.
        std::ofstream("LIST.TCK") << "ALFA\nBRAV\nCHRL\n";
    }
    void TearDown() override
    {
        // Removes the wrapper together with the engine's hooks.
        run_hooks = RunHooks{};
        SelectionScreen::TearDown();
    }
    // Runs the builder on `sel` with the keys after F4 and the list pick.
    int run_builder(const std::string& sel, const std::string& after, bool runs = true)
    {
        write_file("R.SEL", sel);
        // "L" takes the bar to LIST.TCK in the file pick.
        keys("F4 L Enter");
        // `runs` is false when the run cannot start. Then release_and_hand_over_keys is not
        // reached, so the keys have to be queued at once.
        if (runs)
            keys_after_run = after;
        else
            keys(after.c_str());
        return edit_selection("R.SEL");
    }
};

TEST_F(SelectionRun, RunsSortsAndPrints)
{
    const std::string sel = "F1 = RSI(14);\n{01=RSI      Title for F1}\nF2 = CCI(20);\nC1 = F1 > 0;\n";
    // The first print shows the order the results open in, by ticker. Alt-D and Alt-2 then sort by
    // the second column, highest first, for the second print. The two Esc leave the results and
    // the form.
    EXPECT_EQ(run_builder(sel, "Alt-P \"OUT\" Enter Alt-D Alt-2 Alt-P \"DOWN\" Enter Esc Esc"), 0);
    EXPECT_EQ(read_file("R.SEL"), sel) << "running does not save";
    std::string out = read_file("OUT.LST");
    std::istringstream lines(out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    // Two heading lines and three tickers: the condition F1 > 0 lets the whole list through.
    ASSERT_EQ(got.size(), 5u) << out;
    // F1 shows its title, F2 has none and shows its formula.
    EXPECT_EQ(got[0], "TICKER        RSI  CCI(20)");
    EXPECT_EQ(got[1], "-------- -------- --------");
    EXPECT_EQ(got[2].substr(0, 9), "ALFA     ");
    EXPECT_EQ(got[3].substr(0, 9), "BRAV     ");
    EXPECT_EQ(got[4].substr(0, 9), "CHRL     ");
    // Sorted by RSI, highest first.
    std::istringstream down(read_file("DOWN.LST"));
    std::vector<float> rsi;
    // Keeps the data lines by dropping the dashes and the titles. The value starts at position 9,
    // after 8 characters of ticker and a blank, and is 8 wide.
    for (std::string line; std::getline(down, line);)
        if (line.size() > 17 && line[0] != '-' && line.rfind("TICKER", 0) != 0) rsi.push_back(std::stof(line.substr(9, 8)));
    ASSERT_EQ(rsi.size(), 3u);
    // Not a strict comparison, as equal values are still in order.
    EXPECT_GE(rsi[0], rsi[1]);
    EXPECT_GE(rsi[1], rsi[2]);
    EXPECT_EQ(run.printer, nullptr) << "the printer is given back";
    EXPECT_EQ(win_active(), 0);
}

// The generated script's errors and warnings name the form's fields and
// show the field's text, never lines of the run script.
TEST_F(SelectionRun, ErrorsAndWarningsNameTheFields)
{
    struct Case {
        const char* name;
        std::string sel;
        std::vector<std::string> shown;
    };
    // The caret is placed by position in the field's own text: in "RSI(14;" six blanks put it
    // under the semicolon. That semicolon is not in the field, as loading cuts it off; it comes
    // from the generated script.
    const Case cases[] = {
        {"a formula typed wrong", "F1 = RSI(14;\n", {"F1: '(', integer or identifier expected.", "│RSI(14;", "│      ^ found ';'"}},
        {"a condition typed wrong", "F1 = RSI(14);\nC2 = F1 >> 3;\n",
         {"C2: '(', integer or identifier expected.", "│F1 >> 3;", "│    ^ found '>'"}},
        {"a comment left open", "F1 = RSI(14);\nF3 = CCI(20) {x;\n",
         {"F3: Script ends inside a comment", "│CCI(20) {x;", "│        ^ the comment opened in F3 is never closed"}},
        {"an unknown function", "F2 = RSII(14);\n", {"F2: Unknown function rsii", "│^ rsii is not a built-in function"}},
        {"an error while running", "F1 = RSI(14);\nF2 = MOV(C, 10);\n", {"F2: Incorrect argument count to mov function"}},
        // The run goes on; the warning is read before the results cover it.
        // (The window's left border starts each of its lines.)
        {"a misspelt name", "F1 = RSI(14);\nC1 = F1 > lvl;\n",
         {"Warning: C1: lvl is never assigned, it reads as 0", "Press a key to continue"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (win_active() != 0) win_close();
        // No keys are left for after the run, so the call ends at the message that waits for one,
        // with its text still on the screen.
        EXPECT_THROW(run_builder(c.sel, ""), KeyScriptExhausted);
        std::string screen = screen_text();
        for (const std::string& text : c.shown) EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
        // A "##line" would point into the run script, which the user has not seen.
        EXPECT_EQ(screen.find("##line"), std::string::npos) << screen;
        while (win_active() != 0) win_close();
        // The exception skipped the step that gives the printer back.
        run.printer = nullptr;
    }
}

// Each failure is run twice: first without further keys, to read the message, then with Enter and
// Esc, to show that a key leads back to the form and that the form can be left normally.
TEST_F(SelectionRun, FailuresSaySoAndGoBackToTheForm)
{
    struct Case {
        const char* name;
        std::string sel;
        const char* shown;
        bool blocked = false;   // _RUNSEL.KEL cannot be written
    };
    const Case cases[] = {
        {"a formula typed wrong", "F1 = RSI(14;\n", "Error occurred during process of _RUNSEL.KEL"},
        {"nothing meets the condition", "F1 = RSI(14);\nC1 = F1 > 1000;\n", "There were no tickers selected from"},
        {"the run script cannot be written", "F1 = RSI(14);\n", "_RUNSEL.KEL: Is a directory", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.blocked) {
            // The cases before this one may have left the script as a file, and a directory cannot
            // be created over it. The directory stays afterwards, so the blocked case has to be
            // the last one.
            fs::remove(RUN_SCRIPT);
            fs::create_directory(RUN_SCRIPT);
        }
        while (win_active() != 0) win_close();
        EXPECT_THROW(run_builder(c.sel, ""), KeyScriptExhausted);
        EXPECT_TRUE(on_screen(c.shown)) << screen_text();
        EXPECT_TRUE(on_screen("Press a key to continue"));
        while (win_active() != 0) win_close();
        run.printer = nullptr;
        // Esc alone is enough to leave, because running changes nothing in the form and no
        // question about saving comes up.
        EXPECT_EQ(run_builder(c.sel, "Enter Esc", !c.blocked), 0) << "a key, then the form again";
        EXPECT_EQ(read_file("R.SEL"), c.sel);
    }
}

}  // namespace
