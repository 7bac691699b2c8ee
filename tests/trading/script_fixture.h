// Runs real scripts through the run driver over a MetaStock directory made
// for the test (CSV quotes imported with the market-data module).
#pragma once
#include <string>
#include <vector>

#include "trading/trading_fixture.h"

struct TestSecurity {
    const char* symbol;
    std::vector<float> closes;   // one quote a day from 2001-05-01 (1010501) on
    std::vector<float> opens = {};   // empty: the closes
};

class ScriptRunTest : public TradingTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the securities into the data directory (in this order).
    void make_data(const std::vector<TestSecurity>& securities);
    // Uses the bundled sample directory instead.
    void use_bundled_sample();
    // Runs the script over the data, with a ticker list when symbols are
    // given; kelrun_main's result.
    int run_script(const std::string& text, const std::vector<std::string>& list = {});

    std::string dir_;
};
