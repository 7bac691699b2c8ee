// The chart screen over hand-made securities written as a MetaStock
// directory, and over a real one, through the memory screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/errors.h"
#include "pml/csvconv.h"
#include "pml/datasource.h"
#include "shell/config.h"
#include "shell/run.h"
#include "toolkit/screen.h"
#include "ui/chart.h"
#include "ui/menu_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Day {
    float open, high, low, close, volume;
};

// Day n from 2 January 2020 on, as a CSV date.
std::string csv_date(int n)
{
    int y = 2020, m = 1, d = 2 + n;
    const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (;;) {
        int length = lengths[m - 1] - (m == 2 && y % 4 != 0 ? 1 : 0);
        if (d <= length) break;
        d -= length;
        if (++m > 12) {
            m = 1;
            ++y;
        }
    }
    char s[16];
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
        std::fprintf(f, "Date,Open,High,Low,Close,Volume\n");
        for (size_t i = 0; i < days.size(); ++i)
            std::fprintf(f, "%s,%g,%g,%g,%g,%g\n", csv_date(static_cast<int>(i)).c_str(), days[i].open, days[i].high,
                         days[i].low, days[i].close, days[i].volume);
        std::fclose(f);
        FILE* quiet = std::fopen("/dev/null", "w");
        ASSERT_EQ(import_csv((dir / "data").string(), {path}, quiet, stderr), 0);
        std::fclose(quiet);
        securities = chart_securities("");
    }
    // The screen after `keys` on the chart of the security `index`.
    void show(const char* keys_script, int index = 0, const std::string& profit = "")
    {
        keys(keys_script);
        EXPECT_THROW(chart_screen(securities, index, profit), KeyScriptExhausted);
    }
};

// Closes 10, 20, 30, 40, each day opening at the close before.
std::vector<Day> rising()
{
    return {{10, 10, 10, 10, 100}, {10, 20, 10, 20, 200}, {20, 30, 20, 30, 300}, {30, 40, 30, 40, 400}};
}

TEST_F(ChartTest, RisingCandles)
{
    add("UP", rising());
    show("");
    std::printf("%s\n", screen_text().c_str());
}

}  // namespace
