/*
 * Gives each test a temporary directory, a fresh configuration and the run driver's hooks, then
 * runs script text through kelrun_main with arguments laid out as on a command line. SetUp must
 * come first, because the other methods build their paths from dir_. make_data and
 * use_bundled_sample both fill dir_/data, so a test picks one of them before its first run_script.
 * TearDown removes the directory and resets the hooks and the configuration.
 */
#include "trading/script_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/config.h"
#include "compiler/compiler.h"
#include "pmachine/pcode.h"
#include "pmachine/stacks.h"
#include "pmachine/symtab.h"
#include "pml/csvconv.h"
#include "pml/datasource.h"
#include "pml/tickers.h"
#include "shell/run.h"
#include "trading/report.h"

void ScriptRunTest::SetUp()
{
    TradingTest::SetUp();
    char dir[] = "/tmp/kel_tradeXXXXXX";   // short: a data directory slot holds 44 characters
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    config = Config{};
    config.MAX_QUOTES = 200;
    config.SYMBOL_TABLE_SIZE = 9000;
    std::snprintf(config.MSP_DATA_DIR[0], sizeof config.MSP_DATA_DIR[0], "%s/data", dir_.c_str());
    select_data_source(0);
    run_hooks = {compile_script, run_ticker, free_perm_arrays, sort_reset, symbol_heap_high};
    load_ticker_list("");
}

void ScriptRunTest::TearDown()
{
    load_ticker_list("");
    run_hooks = RunHooks{};
    config = Config{};
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    TradingTest::TearDown();
}

void ScriptRunTest::make_data(const std::vector<TestSecurity>& securities)
{
    std::vector<std::string> files;
    for (const TestSecurity& s : securities) {
        std::string path = dir_ + "/" + s.symbol + ".csv";
        std::ofstream csv(path);
        csv << "Symbol,Name,Date,Open,High,Low,Close,Volume\n";
        // The index becomes the day of May 2001: 0 gives 05-01 and 9 gives 05-10. Nothing carries
        // into June, so a security can have at most 31 closes.
        for (size_t i = 0; i < s.closes.size(); ++i)
            csv << s.symbol << "," << s.symbol << " CORP,2001-05-" << (i < 9 ? "0" : "") << i + 1 << ","
                << (i < s.opens.size() ? s.opens[i] : s.closes[i]) << "," << s.closes[i] << "," << s.closes[i] << ","
                << s.closes[i] << ",1000\n";
        files.push_back(path);
    }
    FILE* quiet = std::fopen("/dev/null", "w");
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(import_csv(dir_ + "/data", files, quiet, stderr), 0);
    std::fclose(quiet);
}

void ScriptRunTest::use_bundled_sample()
{
    std::string link = dir_ + "/data";
    ASSERT_EQ(symlink(KEL_SOURCE_DIR "/samples/data", link.c_str()), 0);
}

int ScriptRunTest::run_script(const std::string& text, const std::vector<std::string>& list)
{
    std::string script = dir_ + "/test.kel";
    std::ofstream(script) << text;
    std::string list_path = dir_ + "/test.tck";
    std::ofstream tck(list_path);
    for (const std::string& symbol : list) tck << symbol << "\n";
    // The list must be flushed before kelrun_main opens it. The script's stream is a temporary and
    // has closed itself at the end of its statement.
    tck.close();
    printed.clear();
    reported.clear();
    const char* argv[] = {"kel", script.c_str(), list_path.c_str()};
    // With an empty list the count of 2 hides the list path from the driver.
    return kelrun_main(list.empty() ? 2 : 3, argv);
}
