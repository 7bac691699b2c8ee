// Runs tests/scripts/*.kel and compares with their { expect: ... } comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script_fixture.h"

namespace {

// Treats each script as both program and test: read_expectations gathers the expected output and
// error from the script's comments, then the test compiles the same text, runs it once and
// compares what the runner collected. Errors from compiling and from running are read from the
// same report.
struct Expectations {
    std::string output;   // the expect lines, each with its line feed
    std::string error;    // the expected report, without its line ends
};

Expectations read_expectations(const std::string& text)
{
    Expectations e;
    // A comment without its closing brace ends the scan: end is then npos, and the next find from
    // npos fails.
    for (size_t at = 0; (at = text.find("{ expect", at)) != std::string::npos;) {
        size_t end = text.find('}', at);
        std::string body = text.substr(at + 2, end - at - 2);
        at = end;
        // One blank before the brace goes: { expect: 12 } gives "expect: 12", which adds "12" and
        // a line feed to the output.
        if (!body.empty() && body.back() == ' ') body.pop_back();
        if (body.rfind("expect error: ", 0) == 0) e.error = body.substr(14);
        else if (body.rfind("expect: ", 0) == 0) e.output += body.substr(8) + "\n";
    }
    return e;
}

std::string without_line_ends(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

TEST(ScriptFiles, OutputMatchesTheirExpectations)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(KEL_SOURCE_DIR "/tests/scripts"))
        if (entry.path().extension() == ".kel") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    // An empty folder would otherwise pass without a single comparison.
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::stringstream text;
        text << std::ifstream(file).rdbuf();
        Expectations expected = read_expectations(text.str());
        ScriptRunner runner;
        if (runner.compile(text.str()) == 0) runner.run_ticker_once();
        EXPECT_EQ(runner.output(), expected.output);
        EXPECT_EQ(without_line_ends(runner.report()), expected.error);
    }
}

}  // namespace
