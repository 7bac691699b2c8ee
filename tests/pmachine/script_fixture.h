// Compiles script text and runs it over a small quote set, capturing what
// the run prints and the fatal report.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TestQuote {
    float date, open, high, low, close, volume;
};

// Five days of IBM: closes 10, 11, 12, 11.5, 13.
const std::vector<TestQuote>& five_quotes();

class ScriptRunner {
public:
    explicit ScriptRunner(const std::vector<TestQuote>& quotes = five_quotes(), int16_t capacity = 64);
    ~ScriptRunner();

    // compile_script's result; the fatal report, if any, lands in report().
    int16_t compile(const std::string& text);
    // run_ticker under the run driver's recovery point: 0, or -1 after a fatal error.
    int16_t run_ticker_once();
    // compile, then run when the compile succeeded; output plus report.
    std::string compile_and_run(const std::string& text);

    const std::string& output() const;
    const std::string& report() const;
    std::string path() const { return path_; }

private:
    std::vector<std::vector<float>> arrays_;
    std::vector<std::vector<float>> temps_;
    std::string dir_;
    std::string path_;
};
