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

#include "compiler/errors.h"
#include "toolkit/screen.h"
#include "trading/report.h"
#include "ui/selection.h"

namespace fs = std::filesystem;

// Until the run driver is linked in, the report prints through this.
__attribute__((weak)) void print_message(const char*, ...) {}

namespace {

std::string reports;   // what line_error reported
void capture_report(const char* text)
{
    reports += text;
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

void set(char* field, const char* text)
{
    std::strcpy(field, text);
}

class SelectionTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        char name[] = "/tmp/kel-selection-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        selection = Selection{};
        reports.clear();
        error_state.report = capture_report;
    }
    void TearDown() override
    {
        error_state = ErrorState{};
        selection = Selection{};
        sort_reset();
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    std::string path(const char* name) const { return (dir / name).string(); }
};

// The spec'd example of a filled form and the text it generates.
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
        void (*fill)();
        const char* script;
        std::vector<std::string> titles;
        const char* row_format;
    };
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
        selection = Selection{};
        c.fill();
        EXPECT_EQ(selection_script_text(), c.script);
        EXPECT_EQ(selection.column_titles, c.titles);
        EXPECT_EQ(selection.column_count, static_cast<int16_t>(c.titles.size()));
        EXPECT_STREQ(selection.row_format, c.row_format);
    }
    // The buffers themselves keep the trimmed text.
    EXPECT_STREQ(selection.formula[4], "CCI(20)");
    EXPECT_STREQ(selection.title[4], "Cci");
}

TEST_F(SelectionTest, SaveWritesTheScriptAndLoadReadsItBack)
{
    fill_example();
    std::string error;
    ASSERT_EQ(write_selection_script(path("A.SEL").c_str(), &error), 0) << error;
    EXPECT_EQ(read_file(path("A.SEL")), EXAMPLE_SCRIPT);

    load_selection(path("A.SEL").c_str());
    EXPECT_STREQ(selection.formula[0], "CCI(14)");
    EXPECT_STREQ(selection.title[0], "CCI     ");   // trimmed when next written
    EXPECT_STREQ(selection.formula[1], "RSI(14)");
    EXPECT_STREQ(selection.title[1], "");
    EXPECT_STREQ(selection.condition[0], "F1 > 100");
    EXPECT_STREQ(selection.condition[1], "");
    EXPECT_STREQ(selection.condition[2], "F2 < 30");

    ASSERT_EQ(write_selection_script(path("B.SEL").c_str(), &error), 0) << error;
    EXPECT_EQ(read_file(path("B.SEL")), EXAMPLE_SCRIPT);

    // Surrounding blanks of a hand-edited file are lost in the round trip,
    // and a name differing only in case finds the file.
    write_file(path("hand.sel"), "F1 =   CCI(14)  ;\r\n{01=  CCI   Title for F1}\r\n");
    load_selection(path("HAND.SEL").c_str());
    ASSERT_EQ(write_selection_script(path("C.SEL").c_str(), &error), 0) << error;
    EXPECT_EQ(read_file(path("C.SEL")), "F1 : ARRAY;\nF1 = CCI(14);\n{01=CCI      Title for F1}\nsortout(ticker,F1);\n");
}

TEST_F(SelectionTest, FailedSaveKeepsTheOldFile)
{
    std::string error;
    EXPECT_EQ(write_selection_script(path("no/such/A.SEL").c_str(), &error), -1);
    EXPECT_NE(error.find("no/such/A.SEL"), std::string::npos);

    write_file(path("A.SEL"), "old\n");
    fill_example();
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    if (access(dir.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore permissions";
    EXPECT_EQ(write_selection_script(path("A.SEL").c_str(), &error), -1);
    EXPECT_NE(error, "");
    EXPECT_EQ(read_file(path("A.SEL")), "old\n");
    EXPECT_EQ(write_selection_script(path("NEW.SEL").c_str(), &error), -1);
    EXPECT_FALSE(fs::exists(path("NEW.SEL")));
}

TEST_F(SelectionTest, HandEditedSelFiles)
{
    struct Case {
        const char* name;
        std::string text;
        int error_line;           // 0: no error
        const char* formula1;
        const char* condition1;
        const char* title1;
    };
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
        reports.clear();
        int line = 0;
        try {
            load_selection(path("T.SEL").c_str());
        } catch (const ScriptError& e) {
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
        for (int n = 1; n < SEL_FORMULAS; ++n) EXPECT_STREQ(selection.formula[n], "");
    }
    // A missing file is a new, empty selection.
    set(selection.formula[3], "x");
    load_selection(path("NONE.SEL").c_str());
    EXPECT_STREQ(selection.formula[3], "");
}

TEST_F(SelectionTest, HeadingLines)
{
    struct Case {
        std::vector<std::string> titles;
        std::vector<std::string> heading;
        int page_size;
    };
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
        for (int l = 0; l < HEADING_LINES; ++l) EXPECT_EQ(selection.heading[l], c.heading[l]) << "line " << l;
        EXPECT_EQ(selection.page_size, c.page_size);
        EXPECT_EQ(selection.first_row, selection.title_lines + 2);
    }
}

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
    make_heading(RESULTS_INNER_ROWS);
    selection.rows = {"AAA         1.00 \n", "BBB         2.00 \n"};
    std::string error;
    ASSERT_EQ(write_results(path("R.LST").c_str(), "w", &error), 0) << error;
    const std::string once = "TICKER    RSI(14)\n-------- --------\nAAA         1.00 \nBBB         2.00 \n";
    EXPECT_EQ(read_file(path("R.LST")), once);
    ASSERT_EQ(write_results(path("R.LST").c_str(), "a", &error), 0) << error;
    EXPECT_EQ(read_file(path("R.LST")), once + once);
    ASSERT_EQ(write_results(path("R.LST").c_str(), "w", &error), 0) << error;
    EXPECT_EQ(read_file(path("R.LST")), once);

    EXPECT_EQ(write_results(path("no/such/dir/R.LST").c_str(), "w", &error), -1);
    EXPECT_NE(error.find("R.LST"), std::string::npos);
}

}  // namespace
