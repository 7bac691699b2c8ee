// The run's status line in the menu's status window and, for a
// command-line run on a terminal, alone on the bottom row with the messages
// going out as in a pipe.
#include <gtest/gtest.h>

#include <string>

#include "shell/run.h"
#include "shell/startup.h"
#include "toolkit/tk_fixture.h"

namespace {

class StatusLineTest : public MemoryScreen {
protected:
    void SetUp() override
    {
        MemoryScreen::SetUp();
        shell = {};
        run = {};
    }
    void TearDown() override
    {
        close_run_windows();
        shell = {};
        run = {};
        MemoryScreen::TearDown();
    }
    // The status line of one security after another, as the driver shows
    // it: the k-th of n.
    static void compute(const char* symbol, int16_t quotes, int16_t line, int32_t k = 0, int32_t n = 0)
    {
        status_reading(symbol);
        run.quote_count = quotes;
        status_computing(k, n);
        show_script_line(line);
    }
};

// What the line reads for security B of 9 quotes on script line 4, up to
// the "k of n" field.
const std::string computing_b = "Computing  TICKER B            9 Quotes : Script Line    4  ";

TEST_F(StatusLineTest, NothingOfTheLastSecurityStays)
{
    open_run_windows();
    compute("LONGSYMB", 12345, 12345, 10, 40);
    EXPECT_EQ(glyphs(23, 1, 68), "Computing  TICKER LONGSYMB 12345 Quotes : Script Line 12345 10 of 40");
    status_reading("B");
    EXPECT_EQ(glyphs(23, 1, 78), "Reading    TICKER B              Quotes : Script Line    0" + std::string(20, ' '));
    compute("B", 9, 4);
    EXPECT_EQ(glyphs(23, 1, 78), computing_b + std::string(18, ' '));
    EXPECT_EQ(attr_at(23, 1), 14);
    EXPECT_EQ(attr_at(23, 19), 3) << "the symbol";
    EXPECT_EQ(attr_at(23, 12), 15) << "the headers";

    // "k of n" once the run knows how many securities it reaches.
    compute("B", 9, 4, 2, 40);
    EXPECT_EQ(glyphs(23, 1, 78), computing_b + "2 of 40" + std::string(11, ' '));
    status_paused(true);
    EXPECT_EQ(glyphs(23, 61, 18), "Paused-press a key");
    EXPECT_EQ(attr_at(23, 61), 0x9f);
}

TEST_F(StatusLineTest, ACommandLineRunOnATerminalDrawsOnlyTheBottomRow)
{
    shell.status_only = true;
    open_run_windows();
    EXPECT_EQ(shell.message_window, 0);
    compute("B", 9, 4, 1, 2);
    EXPECT_EQ(glyphs(24, 0, 80), computing_b + "1 of 2" + std::string(14, ' '));
    testing::internal::CaptureStdout();
    print_message("%s of %d\n", "first", 2);
    screen_output("a report\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first of 2\na report\n");
    for (int row = 0; row < 24; ++row) EXPECT_EQ(glyphs(row, 0, 80), std::string(80, ' ')) << "row " << row;
}

}  // namespace
