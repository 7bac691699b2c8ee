// A capturing message printer and a small quote history for the trading
// tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/capture.h"   // printed: everything the run printed since the last reset

extern std::string reported;  // the fatal reports

class TradingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads closes (and dates 1010501, 1010502, ...) as the current security.
    void load(const std::vector<float>& closes, const char* symbol = "ABC",
              const char* name = "ABC CORP");
    // Makes day (from 1) the current day.
    void day(int16_t n);

    std::vector<float> closes_;
    std::vector<float> dates_;
};
