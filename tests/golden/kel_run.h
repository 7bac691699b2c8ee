// Runs kel's real engine in-process over a data directory and captures
// everything the run prints: the message printer's text (tabs expanded, as
// the user sees it), the fatal reports in their place among the messages,
// and the run driver's result.  The profit test's header clock is fixed so
// that the output is the same on every day.
#pragma once
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/config.h"
#include "indicators/indicators.h"
#include "machine/errors.h"
#include "pmachine/pcode.h"
#include "pmachine/stacks.h"
#include "pml/datasource.h"
#include "shell/run.h"
#include "trading/profit.h"

namespace kel_run {

inline std::string captured;
// Where the captured text also goes as it is printed (-1: nowhere), for a
// run that a math error ends before it returns.
inline int echo_fd = -1;

inline void capture(const char* text)
{
    captured += text;
    if (echo_fd >= 0 && write(echo_fd, text, std::strlen(text)) < 0) echo_fd = -1;
}

inline void capture_printer(const char* format, ...)
{
    char text[256];
    char expanded[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    expand_tabs(expanded, text, 4, 255);
    capture(expanded);
}

inline void capture_report(const char* text) { capture(text); }

inline long long fixed_clock() { return 946684800; }   // 2000-01-01 00:00:00 UTC

// The scripts whose output is kept: the language's script files, the
// bundled samples and the golden test's own (every built-in, profit tests),
// sorted by path.
inline std::vector<std::filesystem::path> all_scripts()
{
    std::vector<std::filesystem::path> files;
    for (const char* dir : {KEL_SOURCE_DIR "/tests/scripts", KEL_SOURCE_DIR "/samples",
                            KEL_SOURCE_DIR "/tests/golden/scripts"})
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".kel") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// "tests_scripts_arrays" for tests/scripts/arrays.kel, "samples_demo" for
// samples/demo.kel.
inline std::string script_key(const std::filesystem::path& script)
{
    std::string key = std::filesystem::relative(script, KEL_SOURCE_DIR).replace_extension().string();
    std::replace(key.begin(), key.end(), '/', '_');
    return key;
}

// A data directory as kel.cnf would name it: slots hold 44 characters, so
// the run works in a directory of its own where `name` links to `target`.
class DataLinks {
public:
    DataLinks()
    {
        char dir[] = "/tmp/kel_runXXXXXX";
        dir_ = mkdtemp(dir) ? dir : "/tmp";
        char here[4096];
        old_ = getcwd(here, sizeof here) ? here : ".";
    }
    ~DataLinks()
    {
        if (chdir(old_.c_str()) != 0) std::perror("chdir");
        std::filesystem::remove_all(dir_);
    }
    void link(const std::string& name, const std::string& target)
    {
        std::filesystem::create_directory_symlink(target, dir_ + "/" + name);
    }
    void enter()
    {
        if (chdir(dir_.c_str()) != 0) std::perror("chdir");
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::string old_;
};

// One command-line run of `script` over the directory `directory` (a name
// in the current directory), at most `max_quotes` quotes per security.
inline std::string run_script(const std::string& script, const std::string& directory, int16_t max_quotes,
                              const char* ticker_list = nullptr)
{
    captured.clear();
    setenv("TZ", "UTC", 1);   // the header's local time
    tzset();
    config = {};
    config.MAX_QUOTES = max_quotes;
    std::snprintf(config.MSP_DATA_DIR[0], sizeof config.MSP_DATA_DIR[0], "%s", directory.c_str());
    select_data_source(0);
    install_engine();
    run = {};
    run.printer = capture_printer;
    error_state = {};
    error_state.report = capture_report;
    error_state.warning = capture_report;   // a compile's warnings are part of what a run says
    profit_tester = {};
    profit_tester.clock = fixed_clock;
    indicators::regression = {};   // as in a fresh kel process
    const char* argv[] = {"kel", script.c_str(), ticker_list};
    int16_t result = kelrun_main(ticker_list ? 3 : 2, argv);
    run.printer = nullptr;
    error_state = {};
    captured += "[result " + std::to_string(result) + "]\n";
    return captured;
}

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace kel_run
