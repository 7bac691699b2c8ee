// The chart screen over hand-made securities written as a MetaStock
// directory, and over a real one, through the memory screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "machine/errors.h"
#include "pml/csvconv.h"
#include "pml/datasource.h"
#include "shell/run.h"
#include "toolkit/help.h"
#include "toolkit/screen.h"
#include "trading/profit.h"
#include "trading/report.h"
#include "ui/chart.h"
#include "ui/mainmenu.h"
#include "ui/menu_fixture.h"
#include "ui/selection.h"

namespace fs = std::filesystem;

namespace {

struct Day {
    float open, high, low, close, volume;
};

// Day n from 2 January 2020 on, as a CSV date.
std::string csv_date(int n)
{
    // Starts with a day number that may lie far beyond January and takes off whole months until it
    // fits. For n = 59 it is 61, less 31 for January and 29 for February, which gives 2020-03-01.
    int y = 2020, m = 1, d = 2 + n;
    const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (;;) {
        bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
        // The table holds the leap year's 29 days for February, and other years take one off.
        int length = lengths[m - 1] - (m == 2 && !leap ? 1 : 0);
        if (d <= length) break;
        d -= length;
        if (++m > 12) {
            m = 1;
            ++y;
        }
    }
    char s[48];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d", y, m, d);
    return s;
}

// The screen's row without its trailing blanks.
std::string row_text(int row)
{
    std::string text = screen_text();
    size_t pos = 0;
    for (int r = 0; r < row; ++r) pos = text.find('\n', pos) + 1;
    std::string line = text.substr(pos, text.find('\n', pos) - pos);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

class ChartTest : public MenuScreen {
protected:
    std::vector<SecurityRecord> securities;
    void SetUp() override
    {
        MenuScreen::SetUp();
        install_engine();
        select_data_source(0);
        fs::create_directories(dir / "data");
        std::snprintf(config.MSP_DATA_DIR[0], sizeof config.MSP_DATA_DIR[0], "%s", (dir / "data").c_str());
        ::run = ::Run{};
        error_state = ErrorState{};
        // Puts the overlay back to mov(c,20,'s') and the study to rsi(14). An expression typed in
        // one test would otherwise show up in the next one's legends.
        chart_default_expressions();
    }
    void TearDown() override
    {
        ::run = ::Run{};
        error_state = ErrorState{};
        MenuScreen::TearDown();
    }
    void add(const std::string& symbol, const std::vector<Day>& days)
    {
        std::string path = (dir / (symbol + ".csv")).string();
        FILE* f = std::fopen(path.c_str(), "w");
        // The file has no symbol or name column. The symbol comes from the file name and serves as
        // the name too, which is why titles read "UP  UP".
        std::fprintf(f, "Date,Open,High,Low,Close,Volume\n");
        for (size_t i = 0; i < days.size(); ++i)
            std::fprintf(f, "%s,%g,%g,%g,%g,%g\n", csv_date(static_cast<int>(i)).c_str(), days[i].open, days[i].high,
                         days[i].low, days[i].close, days[i].volume);
        std::fclose(f);
        FILE* quiet = std::fopen("/dev/null", "w");
        ASSERT_EQ(import_csv((dir / "data").string(), {path}, quiet, stderr), 0);
        std::fclose(quiet);
        // Read again after each import, so the list holds all securities added so far in the order
        // of the calls. Tests use that position as the index for show.
        securities = chart_securities("");
    }
    // The screen after `keys` on the chart of the security `index`.
    void show(const char* keys_script, int index = 0, const std::string& profit = "")
    {
        // The chart handles keys until the script runs out, and the exception then leaves the last
        // picture on the screen for the checks. Its windows stay open as well, so a test that
        // counts on none being open closes them itself. Each call starts a new chart at the given
        // index.
        keys(keys_script);
        EXPECT_THROW(chart_screen(securities, index, profit), KeyScriptExhausted);
    }
};

// Closes 10, 20, 30, 40, each day opening at the close before.
std::vector<Day> rising()
{
    return {{10, 10, 10, 10, 100}, {10, 20, 10, 20, 200}, {20, 30, 20, 30, 300}, {30, 40, 30, 40, 400}};
}


// The acceptance picture: bodies climb the pane, the scale shows 10 and 40,
// the date scale the first and the last date.
TEST_F(ChartTest, RisingClosesClimbThePane)
{
    add("UP", rising());
    show("");
    // The price pane takes rows 2 to 14, the volume 15 to 17 and the study 18 to 22. Half blocks
    // double the height, so 13 rows give 26 steps between 10 and 40, and 25 falls on the middle
    // row 8. The title compares the last two closes: 10 on 30 is 33.33%.
    const char* expected[] = {
        " UP  UP  01/02/20 - 01/05/20  Close 40.00  +10.00 (+33.33%)               1 day",
        "mov(c,20,'s')                          rsi(14)",
        "   █                                                                   ┤   40.00",
        "   █                                                                   │",
        "   █                                                                   │",
        "   █                                                                   │",
        "  █▀                                                                   │",
        "  █                                                                    │",
        "  █                                                                    ┤   25.00",
        "  █                                                                    │",
        " ▄█                                                                    │",
        " █                                                                     │",
        " █                                                                     │",
        " █                                                                     │",
        "▄█                                                                     ┤   10.00",
        "  ▄█                                                                   ┤     400",
        " ▄██                                                                   │",
        "████                                                                   │",
        "                                                                       ┤  100.00",
        "────                                                                   ┤      70",
        "                                                                       │",
        "────                                                                   ┤      30",
        "▄▄▄▄                                                                   ┤    0.00",
        "01/02/20  01/05/20",
        "░[F1]=Help░[+/-]=Days░[L]=Line░[O]=Overlay░[I]=Study░[N/P]=Next░░░░[ESC]=Back░░░",
    };
    for (int row = 0; row < SCREEN_ROWS; ++row) EXPECT_EQ(row_text(row), expected[row]) << "row " << row;
    EXPECT_EQ(attr_at(2, 3), 0x0A) << "a rising candle in green";
}

// The first and the last row of the price pane that a column draws on.
int top_row(int col)
{
    // Looks at any character in the pane, so overlay marks count as well as candles. An empty
    // column gives -1.
    for (int row = 2; row < 15; ++row)
        if (screen_cell(row, col).ch != ' ') return row;
    return -1;
}

int bottom_row(int col)
{
    for (int row = 14; row >= 2; --row)
        if (screen_cell(row, col).ch != ' ') return row;
    return -1;
}

// Hand-made securities, each drawn with what it has and a word about what
// it has not.
TEST_F(ChartTest, HandMadeSecurities)
{
    std::vector<Day> gap(10, Day{10, 10.5f, 9.5f, 10, 50});
    // resize only fills the new places, so ten days at 10 are followed by ten days at 50. Day 19
    // is 21 January, the last date expected on the scale.
    gap.resize(20, Day{50, 50.5f, 49.5f, 50, 60});
    struct Case {
        const char* symbol;
        std::vector<Day> days;
        std::vector<std::pair<int, std::string>> rows;   // a row and a text it holds
        // A plain function pointer is enough, because the checks capture nothing and read the
        // screen through the helpers.
        void (*check)();
    };
    // A security with one price throughout still needs a scale with some height: 5 gets 5% on each
    // side, 4.75 to 5.25, and 0 gets -1 to 1. In BADHL the first and the third day have a high
    // below the low, and the scale still spans the extremes of all the values, 9 to 12. With a
    // single day there is no close before it, so the title shows no change.
    const std::vector<Case> cases = {
        {"DOWN", {{40, 40, 40, 40, 1}, {40, 40, 30, 30, 1}, {30, 30, 20, 20, 1}, {20, 20, 10, 10, 1}},
         {{0, "Close 10.00  -10.00 (-50.00%)"}, {2, "40.00"}, {14, "10.00"}},
         [] {
             for (int col = 1; col < 4; ++col) EXPECT_GT(bottom_row(col), bottom_row(col - 1)) << col;
             EXPECT_EQ(screen_cell(bottom_row(3), 3).attr, 0x0C) << "a falling candle in red";
         }},
        {"FLAT", std::vector<Day>(30, Day{5, 5, 5, 5, 0}),
         {{16, "No volume"}, {2, "5.25"}, {14, "4.75"}},
         [] {
             for (int col = 0; col < 19; ++col) EXPECT_EQ(top_row(col), 8) << "all on the middle row";
         }},
        {"GAP", gap, {{23, "01/02/20"}, {23, "01/21/20"}},
         [] {
             EXPECT_EQ(top_row(0), 14);
             EXPECT_EQ(top_row(10), 2);
             // The first day at 50 must not be joined to the days at 10 by a line down the pane.
             EXPECT_EQ(screen_cell(14, 10).ch, ' ') << "nothing drawn in the gap";
         }},
        {"ONE", {{5, 6, 4, 5, 10}},
         {{1, "needs 2 quotes or more"}, {20, "needs 2 quotes or more"}, {0, "01/02/20 - 01/02/20  Close 5.00 "},
          {2, "6.00"}, {14, "4.00"}},
         [] {
             EXPECT_EQ(screen_cell(8, 0).ch, 0xDF) << "the body of the one candle";
             EXPECT_EQ(row_text(23), "01/02/20");
         }},
        {"TWO", {{5, 6, 4, 5, 10}, {5, 8, 5, 7, 20}}, {{0, "Close 7.00  +2.00 (+40.00%)"}, {23, "01/02/20  01/03/20"}},
         [] { EXPECT_EQ(top_row(1), 2); }},
        {"ZERO", std::vector<Day>(30, Day{0, 0, 0, 0, 0}), {{2, "1.00"}, {14, "-1.00"}, {16, "No volume"}},
         [] { EXPECT_EQ(top_row(0), 8); }},
        {"BADHL", {{10, 9, 11, 10, 5}, {10, 12, 9, 11, 5}, {11, 10, 12, 11, 5}},
         {{2, "2 days have a high below its low"}, {2, "12.00"}, {14, "9.00"}},
         [] { EXPECT_NE(top_row(0), -1); }},
    };
    for (const Case& c : cases) add(c.symbol, c.days);
    ASSERT_EQ(securities.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.symbol);
        // The cases are found by position, so the order of the imported list has to match theirs.
        ASSERT_STREQ(securities[i].symbol, c.symbol);
        show("", static_cast<int>(i));
        for (const auto& [row, text] : c.rows) EXPECT_NE(row_text(row).find(text), std::string::npos) << row_text(row);
        c.check();
    }
}

// A security that has a record but no quotes, and one that is gone.
TEST_F(ChartTest, SecuritiesWithoutQuotes)
{
    add("EMPTY", {{5, 6, 4, 5, 10}});
    fs::path dat = dir / "data" / "F1.DAT";
    std::string bytes = read_file(dat);
    // One quote makes a header and one record of the same length, so cutting the file in half
    // leaves exactly the header.
    ASSERT_EQ(bytes.size() % 2, 0u);
    bytes.resize(bytes.size() / 2);   // the header alone, its last record the header
    // Bytes 2 and 3 hold the number of the last record, low byte first. The header counts as
    // record 1, so 1 means that no quote follows.
    bytes[2] = 1;
    bytes[3] = 0;
    write_file(dat, bytes);
    // This security is only put into the list and never imported, so the chart fails to find it in
    // the data directories.
    SecurityRecord gone;
    std::strcpy(gone.symbol, "GONE");
    securities.push_back(gone);
    show("");
    EXPECT_NE(row_text(8).find("EMPTY has no quotes"), std::string::npos) << screen_text();
    show("N");
    EXPECT_NE(row_text(8).find("GONE not found in the data directories"), std::string::npos) << screen_text();
    show("N");   // the end of the list: a beep, the same chart
    EXPECT_NE(row_text(0).find("GONE"), std::string::npos);
}

// The dates shown, as the title gives them: "MM/DD/YY - MM/DD/YY".
std::string title_dates()
{
    std::string title = row_text(0);
    // Steps back over the 8 characters of the first date; two dates and the " - " between them
    // take 8 + 3 + 8 = 19.
    return title.substr(title.find(" - ") - 8, 19);
}

TEST_F(ChartTest, Keys)
{
    std::vector<Day> days;
    for (int i = 0; i < 200; ++i) days.push_back({10.0f + i % 9, 12.0f + i % 9, 9.0f + i % 9, 11.0f + i % 9, 100.0f + i});
    add("A", days);
    add("B", rising());
    struct Case {
        const char* keys;
        const char* dates;   // the dates in the title
    };
    // The chart has 71 columns, so 200 days open at day 200 - 71 = 129, which is 10 May. One page
    // back starts at 129 - 71 = 58, or 29 February, and a further page stops at day 0. In "Home +"
    // day 70 is the rightmost one; at two days a column it shares column 35 with day 71, so the
    // title ends a day later, on 13 March.
    const Case cases[] = {
        {"", "05/10/20 - 07/19/20"},   // days 129 to 199
        {"Left", "05/09/20 - 07/18/20"},
        {"Left Left Right", "05/09/20 - 07/18/20"},
        {"Right", "05/10/20 - 07/19/20"},
        {"PgUp", "02/29/20 - 05/09/20"},
        {"PgUp PgUp PgUp", "01/02/20 - 03/12/20"},
        {"Home", "01/02/20 - 03/12/20"},
        {"Home Left", "01/02/20 - 03/12/20"},
        {"Home Right", "01/03/20 - 03/13/20"},
        {"Home PgDn PgDn", "05/10/20 - 07/19/20"},
        {"Home End", "05/10/20 - 07/19/20"},
        {"+", "02/29/20 - 07/19/20"},        // 100 columns of 2 days, the last 71 shown
        {"+ + -", "02/29/20 - 07/19/20"},
        {"+ + + + +", "01/02/20 - 07/19/20"},
        {"Home +", "01/02/20 - 03/13/20"},     // the day on the right stays in view
        {"- -", "05/10/20 - 07/19/20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        show(c.keys);
        EXPECT_EQ(title_dates(), c.dates) << row_text(0);
    }
    show("+ + + +");
    EXPECT_NE(row_text(0).find("20 days"), std::string::npos);
    show("N");
    EXPECT_NE(row_text(0).find(" B  B "), std::string::npos);
    show("N P");
    EXPECT_NE(row_text(0).find(" A  A "), std::string::npos);
    // B's closes run from 10 to 40, so the line begins in the lower half of the bottom row and
    // ends on the top row in column 3.
    show("N L");
    EXPECT_EQ(screen_cell(2, 3).attr, 0x0F) << "the line of closes";
    EXPECT_EQ(screen_cell(14, 0).ch, 0xDC);
    show("N L L");
    EXPECT_EQ(screen_cell(2, 3).attr, 0x0A) << "candles again";
    const int help_attrs[4] = {0x2E, 0x2F, 0x2E, 0x1E};
    help_define("KEL.HLP", help_attrs, nullptr);
    show("F1");
    EXPECT_TRUE(on_screen("The top row names the security")) << "the chart's help\n" << screen_text();
    while (win_active() != 0) win_close();
    // Esc leaves the chart the normal way, without the exception, and the position of the security
    // last shown comes back.
    keys("Esc");
    EXPECT_EQ(chart_screen(securities, 1), 1);
    EXPECT_EQ(win_active(), 0) << "the screen's windows are closed";
}

TEST_F(ChartTest, AsciiAndMonochrome)
{
    add("DOWN", {{40, 41, 40, 40, 1}, {40, 40, 30, 30, 0}, {30, 30, 20, 20, 1}, {20, 20, 9, 10, 1}});
    add("UP", rising());
    toolkit.video.bios = true;
    for (int i = 0; i < 2; ++i) {
        show("", i);
        // The bottom row with the key hints is left out of the check.
        for (int row = 0; row < SCREEN_ROWS - 1; ++row)
            for (int col = 0; col < SCREEN_COLS; ++col) ASSERT_LT(screen_cell(row, col).ch, 0x80) << row << "," << col;
    }
    // The loop ended with UP, so these cells show its candles, its study line and its scale.
    EXPECT_EQ(screen_cell(2, 3).ch, '#');
    EXPECT_EQ(screen_cell(19, 0).ch, '-');
    EXPECT_EQ(screen_cell(2, 71).ch, '+');
    toolkit.video.bios = false;
    toolkit.video.monochrome = true;
    show("");
    // One row below the top, to be inside the falling body. Without colour the fill has to tell
    // the direction: shade for falling, full blocks for rising.
    EXPECT_EQ(screen_cell(top_row(3) + 1, 3).ch, 0xB1) << "a falling body in shade";
    show("N");
    EXPECT_EQ(screen_cell(2, 3).ch, 0xDB) << "a rising body in blocks";
}

// Expressions typed for the overlay and the study: one that does not give
// an array or does not compile is shown in the error box and the last good
// one stays.
TEST_F(ChartTest, TypedExpressions)
{
    std::vector<Day> days;
    for (int i = 0; i < 40; ++i) days.push_back({10.0f + i, 11.0f + i, 9.0f + i, 10.5f + i + (i % 3), 100.0f});
    add("A", days);
    struct Case {
        const char* keys;
        const char* box;      // the error box's text, "" for none
        const char* legend;   // row 1 after the box is gone
    };
    // The cases build on each other, because an accepted expression stays in force for the next
    // chart. The refused ones leave the legend as it was, and after mov(c,5,'e') is accepted,
    // typing 5 and leaving with Esc must keep it. The input line starts empty, so Enter alone
    // removes the overlay.
    const Case cases[] = {
        {"O \"5\" Enter", "Overlay 5: is not an array", "mov(c,20,'s')"},
        {"O \"c/0\" Enter", "Overlay c/0: math error: division by zero", "mov(c,20,'s')"},
        {"O \"mov(c\" Enter", "Overlay: '(', integer or identifier expected.", "mov(c,20,'s')"},
        {"O \"nosuch(c)\" Enter", "Overlay: ", "mov(c,20,'s')"},
        {"I \"'abc'\" Enter", "Study 'abc': is not an array", "rsi(14)"},
        {"O \"mov(c,5,'e')\" Enter", "", "mov(c,5,'e')"},
        {"I \"cci(10)\" Enter", "", "cci(10)"},
        {"O \"5\" Esc", "", "mov(c,5,'e')"},
        {"O Enter", "", "No overlay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        show(c.keys);
        if (*c.box) {
            EXPECT_TRUE(on_screen(c.box)) << screen_text();
            EXPECT_TRUE(on_screen("[ Error ]"));
            // The expression is compiled with a semicolon added. That semicolon is the token found
            // where a closing bracket was due, so the caret stands under the seventh column of the
            // box, below it.
            if (std::string(c.keys) == "O \"mov(c\" Enter") {
                EXPECT_TRUE(on_screen("│ mov(c;")) << "the expression under the report";
                EXPECT_TRUE(on_screen("│      ^ found ';'")) << "the caret under the fault" << screen_text();
            }
            // The same keys are played again on a new chart, and the added Esc closes the error
            // box so that the legend can be read.
            show((std::string(c.keys) + " Esc").c_str());
        }
        EXPECT_FALSE(on_screen("[ Error ]"));
        EXPECT_NE(row_text(1).find(c.legend), std::string::npos) << row_text(1);
    }
}

}  // namespace

namespace {

std::string printed;
void print_capture(const char* format, ...)
{
    // One call adds at most 255 characters; vsnprintf cuts a longer piece.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    printed += text;
}

// A real MetaStock directory of the shared samples.
class RealChart : public ChartTest {
protected:
    void SetUp() override
    {
        ChartTest::SetUp();
        // Through a link: a data directory slot holds a short path.
        fs::create_directory_symlink(KEL_SHARED_DATA "/metastock/m-szalik_metastock-viewer/ASX-MiningA-D", dir / "asx");
        // The base class has set this slot to its own data directory, so the securities must be
        // listed again after the change.
        std::snprintf(config.MSP_DATA_DIR[0], sizeof config.MSP_DATA_DIR[0], "%s", (dir / "asx").c_str());
        securities = chart_securities("");
        ASSERT_GT(securities.size(), 3u);
        // The tests open index 0 and compare it with runs over DDD, so DDD has to be first.
        ASSERT_STREQ(securities[0].symbol, "DDD");
    }
    // What a script prints run over `symbol` alone, as a user's run prints it.
    std::string run_script_over(const std::string& text, const std::string& symbol)
    {
        write_file(dir / "S.KEL", text);
        write_file(dir / "S.TCK", symbol + "\n");
        printed.clear();
        ::run.printer = print_capture;
        // Fatal reports go into the same text as the output, so a failing run shows its reason in
        // the message below.
        error_state.report = [](const char* t) { printed += t; };
        // The files are named without a directory, so the current directory has to be the one they
        // were written to.
        const char* argv[] = {"KEL", "S.KEL", "S.TCK"};
        EXPECT_EQ(kelrun_main(3, argv), 0) << printed;
        ::run.printer = nullptr;
        error_state.report = nullptr;
        return printed;
    }
};

// The study pane of a real security shows at every column what
// dump_array(rsi(14)) prints for that day.
TEST_F(RealChart, RsiPaneMatchesTheScript)
{
    std::vector<double> dumped;
    std::string text = run_script_over("dump_array(rsi(14));\n", "DDD");
    // Each element is printed as an index in brackets with its value behind it. The search for the
    // next '[' goes on one character later, and strtod skips the blanks before the number.
    for (size_t at = 0; (at = text.find('[', at)) != std::string::npos; ++at)
        dumped.push_back(std::strtod(text.c_str() + text.find(']', at) + 1, nullptr));
    ASSERT_EQ(dumped.size(), 200u) << "MAX_QUOTES quotes";

    ChartQuotes quotes = read_chart_quotes("DDD");
    ASSERT_EQ(quotes.count(), 1298);
    ChartSeries rsi = compute_chart_series(quotes, "rsi(14)");
    EXPECT_EQ(rsi.error, "");
    ASSERT_EQ(rsi.values.size(), dumped.size());
    // Only the last 200 quotes are computed. values[i] belongs to quote offset + i, so index 0 is
    // quote 1098.
    EXPECT_EQ(rsi.offset, 1298 - 200);
    for (size_t i = 0; i < dumped.size(); ++i) EXPECT_NEAR(rsi.values[i], dumped[i], 5e-6) << i;

    show("");
    const int first = 1298 - 71;
    for (int col = 0; col < 71; ++col) {
        SCOPED_TRACE(col);
        // Column 0 shows quote 1227, which is element 1227 - 1098 = 129 of the dump.
        double v = dumped[static_cast<size_t>(first + col - rsi.offset)];
        // Five rows of two halves give ten levels for 0 to 100. An RSI of 55 is level 5: row 22 -
        // 2 = 20, upper half. A value of 100 would be level 10 and is held at 9, the top half row.
        int level = std::clamp(static_cast<int>(std::floor(v / 100 * 10)), 0, 9);
        int row = 18 + 4 - level / 2;
        EXPECT_EQ(screen_cell(row, col).ch, level % 2 ? 0xDF : 0xDC) << v;
        EXPECT_EQ(screen_cell(row, col).attr, 0x0B);
        for (int r = 18; r < 23; ++r)
            if (r != row) {
                // The colour is compared and not the character, since the guide lines at 30 and 70
                // may fill other rows of the column.
                EXPECT_NE(screen_cell(r, col).attr, 0x0B) << "one mark a column";
            }
    }
}

// A profit test's chart: every trade of its journal marked on its day, the
// equity ending at the initial cash plus the profit with the open position.
TEST_F(RealChart, ProfitTestTradesAndEquity)
{
    const std::string script = read_file(KEL_SOURCE_DIR "/samples/profit.kel");
    std::string journal = run_script_over(script, "DDD");
    struct Trade {
        std::string date;
        bool buying;
    };
    std::vector<Trade> trades;
    for (size_t at = 0; at < journal.size();) {
        size_t end = journal.find('\n', at);
        std::string line = journal.substr(at, end - at);
        at = end + 1;
        // The date takes the first eight characters and the action starts at column 9, so "Buy"
        // there marks a purchase.
        if (line.size() > 9 && line[2] == '/' && line[5] == '/')
            trades.push_back({line.substr(0, 8), line.substr(9, 3) == "Buy"});
    }
    ASSERT_EQ(trades.size(), 11u) << journal;
    size_t total = journal.find("Profit (Including Open Positions) $");
    ASSERT_NE(total, std::string::npos);
    // The label that was searched for is 35 characters long, so the number is read from just
    // behind its dollar sign.
    double profit = std::strtod(journal.c_str() + total + 35, nullptr);
    EXPECT_NEAR(profit, -98.30, 0.005);

    ChartQuotes quotes = read_chart_quotes("DDD");
    ProfitChart chart = compute_profit_chart(quotes, KEL_SOURCE_DIR "/samples/profit.kel");
    EXPECT_EQ(chart.equity.error, "");
    EXPECT_FLOAT_EQ(chart.initial_cash, 10000);
    ASSERT_EQ(chart.trades.size(), trades.size());
    // The chart keeps a trade's day as an index into all the quotes. Turning it into a date lets
    // it be compared with the journal, which comes from a separate run.
    for (size_t i = 0; i < trades.size(); ++i) {
        char date[16];
        date_text(quotes.dates[static_cast<size_t>(chart.trades[i].day)], date);
        EXPECT_EQ(date, trades[i].date) << i;
        EXPECT_EQ(chart.trades[i].buying, trades[i].buying) << i;
    }
    // The last equity value counts the open position at the last close: 10000 - 98.30 = 9901.70.
    EXPECT_NEAR(chart.equity.values.back(), 10000 + profit, 0.01);

    // On the screen, five days a column: all 200 test days in 40 columns.
    show("+ +", 0, KEL_SOURCE_DIR "/samples/profit.kel");
    EXPECT_NE(row_text(1).find("Equity from 10000.00, 11 trades"), std::string::npos) << row_text(1);
    // The columns are counted back from the last quote, so the first one starts at day 1298 - 355
    // = 943. The test days 1098 to 1297 then fall into columns 31 to 70.
    const int first_day = 1298 - 5 * 71;
    for (const ChartTrade& t : chart.trades) {
        int col = (t.day - first_day) / 5;
        bool marked = false;
        // The arrow stands near its candle, so the row is not fixed and any row of the pane will
        // do: 0x18 points up for a purchase and 0x19 down for a sale.
        for (int row = 2; row < 15; ++row) marked |= screen_cell(row, col).ch == (t.buying ? 0x18 : 0x19);
        EXPECT_TRUE(marked) << "day " << t.day << " column " << col;
    }
    int marks = 0;
    for (int row = 18; row < 23; ++row) marks += screen_cell(row, 70).attr == 0x0B;
    EXPECT_EQ(marks, 1) << "the equity of the last day";
}

}  // namespace

namespace {

// The ways to a chart: the main menu's View Charts (all securities or a
// ticker list's) and Enter on a row of the selection results.
TEST_F(ChartTest, ViewChartsFromTheMainMenu)
{
    add("UP", rising());
    add("DOWN", {{40, 40, 40, 40, 1}, {40, 40, 30, 30, 1}});
    write_file(dir / "L.TCK", "DOWN\n");
    setup_main_screen(false);
    keys("V Enter");
    EXPECT_THROW(run_main_menu(), KeyScriptExhausted);
    EXPECT_TRUE(on_screen("Choose a security to chart")) << screen_text();
    EXPECT_TRUE(on_screen("UP              UP"));
    EXPECT_TRUE(on_screen("DOWN            DOWN"));
    while (win_active() != 0) win_close();

    setup_main_screen(false);
    // The pick lists the securities in import order, so one step down reaches DOWN.
    keys("V Enter Down Enter");
    EXPECT_THROW(run_main_menu(), KeyScriptExhausted);
    EXPECT_EQ(row_text(0).substr(0, 10), " DOWN  DOW") << screen_text();
    while (win_active() != 0) win_close();

    setup_main_screen(false);
    setup_main_screen(false);
    keys("V Enter Down Enter Esc Esc");   // the chart, then the security pick: back in the menu
    EXPECT_THROW(run_main_menu(), KeyScriptExhausted);
    EXPECT_TRUE(on_screen("View Charts"));
    EXPECT_FALSE(on_screen("Choose a security"));
    while (win_active() != 0) win_close();

    setup_main_screen(false);
    // The second entry asks for a ticker list first, and typing L goes to L.TCK.
    keys("V Down Enter L Enter");
    EXPECT_THROW(run_main_menu(), KeyScriptExhausted);
    EXPECT_TRUE(on_screen("DOWN            DOWN")) << screen_text();
    EXPECT_FALSE(on_screen("UP              UP")) << "only the list's securities";
    while (win_active() != 0) win_close();

    write_file(dir / "NONE.TCK", "ELSE\n");
    setup_main_screen(false);
    keys("V Down Enter N Enter");
    EXPECT_THROW(run_main_menu(), KeyScriptExhausted);
    EXPECT_TRUE(on_screen("The data directories hold none of the list's securities.")) << screen_text();
}

TEST_F(ChartTest, EnterOnASelectionRow)
{
    add("UP", rising());
    add("DOWN", {{40, 40, 40, 40, 1}, {40, 40, 30, 30, 1}});
    sort_reset();
    // The tickers are padded to eight characters, as the ticker built-in delivers them to the
    // report. The chart has to find UP and DOWN in spite of the blanks.
    for (const char* ticker : {"UP      ", "DOWN    ", "GONE    "}) {
        SortValue value = {SortKind::STRING, 0, 0, ticker};
        sort_add_row(&value, 1);
    }
    std::strcpy(selection.row_format, "%s \n");
    selection.column_titles = {"TICKER"};
    selection.column_count = 1;
    win_open(2, 1, 24, 78, 0, 0x4F, 0x1F);
    make_heading(win_rows());
    keys("Down");
    EXPECT_THROW(browse_results(1), KeyScriptExhausted);
    // The bar has its own colour, 0x71, and the row it has left must be back to the window's 0x1F.
    EXPECT_EQ(attr_at(3 + selection.first_row + 1, 2), 0x71) << "the bar on the second row";
    EXPECT_EQ(attr_at(3 + selection.first_row, 2), 0x1F);
    while (win_active() != 0) win_close();
    win_open(2, 1, 24, 78, 0, 0x4F, 0x1F);
    keys("Enter");   // the rows sorted: DOWN, GONE, UP
    EXPECT_THROW(browse_results(1), KeyScriptExhausted);
    EXPECT_EQ(row_text(0).substr(0, 10), " DOWN  DOW") << screen_text();
    while (win_active() != 0) win_close();
    win_open(2, 1, 24, 78, 0, 0x4F, 0x1F);
    // N moves on in the order of the sorted report, from DOWN to GONE, which has a row but no
    // data.
    keys("Enter N");
    EXPECT_THROW(browse_results(1), KeyScriptExhausted);
    EXPECT_NE(row_text(8).find("GONE not found"), std::string::npos) << screen_text();
    while (win_active() != 0) win_close();
    win_open(2, 1, 24, 78, 0, 0x4F, 0x1F);
    // Two steps down reach UP. Three steps up are one more than needed, so the bar has to stop at
    // the first row.
    keys("Down Down Enter Esc Up Up Up");
    EXPECT_THROW(browse_results(1), KeyScriptExhausted);
    EXPECT_EQ(attr_at(3 + selection.first_row, 2), 0x71) << "the bar on the first row, at most" << screen_text();
    EXPECT_EQ(sort_row_count(), 3) << "the charts' runs leave the report";
    // The sort table and the selection are globals, so they are emptied before the next test.
    sort_reset();
    selection = Selection{};
}

}  // namespace

namespace {

TEST_F(ChartTest, ProfitScriptThatFails)
{
    add("UP", rising());
    write_file(dir / "BAD.KEL", "#profit_test long 1000\nbuy when c > ;\n");
    show("", 0, (dir / "BAD.KEL").string());
    EXPECT_NE(row_text(1).find("Equity"), std::string::npos) << screen_text();
    EXPECT_NE(row_text(20).find("'(', integer or identifier expected."), std::string::npos) << screen_text();
    EXPECT_EQ(top_row(3), 2) << "the candles are drawn";
}

}  // namespace

namespace {

// The charts that C opens at the end of a profit test run from the menu
// (the key itself: e2e_chart_terminal).
TEST_F(ChartTest, ChartAfterAProfitTestFromTheMenu)
{
    std::vector<Day> days;
    for (int i = 0; i < 60; ++i) {
        // The sine has a period of about 25 days, so 60 days hold more than two waves, enough
        // rises and falls for purchases and sales.
        float c = 20 + 5 * std::sin(i / 4.0f);
        days.push_back({c, c + 0.5f, c - 0.5f, c, 100});
    }
    add("WAVE", days);
    write_file(dir / "L.TCK", "WAVE\n");
    write_file(dir / "P.KEL", read_file(KEL_SOURCE_DIR "/samples/profit.kel"));
    // The user's run wrote its journal; the chart's run of the script over
    // one security leaves that file alone.
    std::string script = read_file(dir / "P.KEL");
    // Both output directives point to files that already exist with a known text. If the chart's
    // own run wrote to either of them, the comparison below would fail.
    script.insert(script.find("#profit_test"), "# OUTPUT_FILE 'journal.txt'\n");
    script += "#trades_file '" + (dir / "trades.csv").string() + "'\n";
    write_file(dir / "P.KEL", script);
    write_file(dir / "journal.txt", "the whole run's journal\n");
    write_file(dir / "trades.csv", "the whole run's trades\n");
    keys("Enter");   // the security pick
    EXPECT_THROW(chart_profit_test((dir / "P.KEL").string(), (dir / "L.TCK").string()), KeyScriptExhausted);
    EXPECT_EQ(read_file(dir / "journal.txt"), "the whole run's journal\n");
    EXPECT_EQ(read_file(dir / "trades.csv"), "the whole run's trades\n");
    EXPECT_NE(row_text(1).find("Equity from 10000.00, 3 trades"), std::string::npos) << screen_text();
    EXPECT_TRUE(on_screen("↑")) << "a buy marked";
    EXPECT_TRUE(on_screen("↓")) << "a sell marked";
}

}  // namespace

namespace {

// The most quotes a security can bring, 32,767, from a ChartPro file, and
// overlay and study computed over all of them.
TEST_F(ChartTest, ThirtyTwoThousandSevenHundredSixtySevenQuotes)
{
    select_data_source(1);
    config.MAX_QUOTES = 32767;
    std::string bytes;
    for (int k = 0; k < 32767; ++k) {
        // Day numbers start at 1 and end at 32767, the largest value a 16-bit signed integer
        // holds.
        int16_t day = static_cast<int16_t>(k + 1);
        float c = 100 + 50 * std::sin(k / 500.0f);
        // Open, high, low, close, volume and a last value of 0. With the two bytes of the day this
        // makes a record of 26 bytes.
        float values[] = {c - 0.5f, c + 1, c - 1, c, 1000.0f + k % 7, 0};
        bytes.append(reinterpret_cast<const char*>(&day), 2);
        bytes.append(reinterpret_cast<const char*>(values), sizeof values);
    }
    write_file(dir / "data" / "LONG.PRO", bytes);
    securities = chart_securities("");
    ASSERT_EQ(securities.size(), 1u);
    ChartQuotes quotes = read_chart_quotes("LONG");
    ASSERT_EQ(quotes.count(), 32767);
    show("");
    EXPECT_NE(row_text(0).find("1 day"), std::string::npos);
    // With one day a column the chart shows the last 71 days, and each must have its study mark,
    // so the computation has to reach the very end of the history.
    for (int col = 0; col < 71; ++col) {
        bool drawn = false;
        for (int row = 18; row < 23; ++row) drawn |= screen_cell(row, col).attr == 0x0B;
        ASSERT_TRUE(drawn) << "the study at column " << col << "\n" << screen_text();
    }
    EXPECT_TRUE(on_screen("∙")) << "the overlay";
    // Five steps lead to the widest columns, 60 days each. The history then takes 547 columns, and
    // day number 1 on the left reads as 1 January 1983.
    show("+ + + + + Home");
    EXPECT_NE(row_text(0).find("60 days"), std::string::npos);
    EXPECT_EQ(title_dates().substr(0, 8), "01/01/83") << row_text(0);
    show("+ + + + + Home End");
    // 546 full columns hold 32760 days, so the last one has only 7 and must still be drawn.
    EXPECT_NE(top_row(70), -1) << "the last column holds the last quarter";
    // The data source is a global choice that would otherwise outlive this test.
    select_data_source(0);
}

}  // namespace

namespace {

// Prices that are no numbers (a ChartPro file holds raw reals): left out of
// the pane and its scale; what the engine made of them is said beside the
// overlay's name.
TEST_F(ChartTest, PricesThatAreNoNumbers)
{
    select_data_source(1);
    const float nan = std::nanf(""), inf = INFINITY;
    // Day 2 has no usable close, and day 3 has an infinite high and no usable volume. The scale
    // has to come from the finite prices: 14 from day 4 on top and 9 from day 1 at the bottom.
    const float days[][6] = {
        {10, 12, 9, 11, 100, 0}, {11, 13, 10, nan, 100, 0}, {12, inf, 11, 13, nan, 0}, {13, 14, 12, 13.5f, 100, 0},
    };
    std::string bytes;
    for (int k = 0; k < 4; ++k) {
        int16_t day = static_cast<int16_t>(k + 1);
        bytes.append(reinterpret_cast<const char*>(&day), 2);
        bytes.append(reinterpret_cast<const char*>(days[k]), sizeof days[k]);
    }
    write_file(dir / "data" / "ODD.PRO", bytes);
    securities = chart_securities("");
    show("");
    EXPECT_EQ(row_text(2).substr(row_text(2).size() - 5), "14.00") << "the highest finite price on top";
    EXPECT_EQ(row_text(14).substr(row_text(14).size() - 4), "9.00");
    // A day with one bad price still shows what its other prices allow, so no column may be empty.
    for (int col = 0; col < 4; ++col) EXPECT_NE(top_row(col), -1) << "every day drawn: " << col;
    select_data_source(0);
}

}  // namespace
