// The script runner for the language tests.
#include "script_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/config.h"
#include "common/capture.h"
#include "compiler/compiler.h"
#include "machine/errors.h"
#include "pmachine/pcode.h"
#include "pmachine/stacks.h"
#include "pmachine/symtab.h"
#include "shell/run.h"

namespace {

// Sets up the program-wide state a script needs, then compiles and runs it through compile_script
// and run_ticker. The constructor clears that state and points the quote series in run at vectors
// the runner owns; the destructor detaches them again. Printed text and the fatal report gather in
// globals, not in the runner, so constructing another runner empties them and takes the state
// over.
std::string reported;

void capture_report(const char* text) { reported += text; }

}  // namespace

const std::vector<TestQuote>& five_quotes()
{
    // Dates are YYMMDD held in a float, which is exact for whole numbers up to 16777216.
    static const std::vector<TestQuote> quotes = {
        {900312, 9.5f, 10.5f, 9.0f, 10.0f, 1000},  {900313, 10.0f, 11.5f, 9.5f, 11.0f, 1500},
        {900314, 11.0f, 12.5f, 10.5f, 12.0f, 900}, {900315, 12.0f, 12.0f, 11.0f, 11.5f, 1200},
        {900316, 11.5f, 13.5f, 11.5f, 13.0f, 2000},
    };
    return quotes;
}

// Ten intermediate buffers serve a top index of 9, since slots are numbered from 0.
ScriptRunner::ScriptRunner(const std::vector<TestQuote>& quotes, int16_t capacity)
    : arrays_(9, std::vector<float>(capacity)), temps_(10, std::vector<float>(capacity))
{
    printed.clear();
    reported.clear();
    run = {};
    config = {};
    config.MAX_QUOTES = capacity;
    error_state = {};
    // Must follow the reset of error_state, which would clear the hook.
    error_state.report = capture_report;
    stacks = {};
    pcode = {};
    float** slots[] = {&run.o, &run.h, &run.l, &run.c, &run.v, &run.oi, &run.dates, &run.p, &run.p1};
    for (size_t i = 0; i < 9; ++i) *slots[i] = arrays_[i].data();
    for (size_t i = 0; i < quotes.size() && i < static_cast<size_t>(capacity); ++i) {
        run.dates[i] = quotes[i].date;
        run.o[i] = quotes[i].open;
        run.h[i] = quotes[i].high;
        run.l[i] = quotes[i].low;
        run.c[i] = quotes[i].close;
        run.v[i] = quotes[i].volume;
    }
    run.capacity = capacity;
    run.requested_quotes = capacity;
    run.quote_count = static_cast<int16_t>(quotes.size());
    run.active_length = run.quote_count;
    std::strcpy(run.current.symbol, "IBM");
    std::strcpy(run.current.name, "INTL BUS MACH");
    run.printer = capture_printer;

    // mkdtemp overwrites the X's in place, so this has to be a writable array.
    char dir[] = "/tmp/kel_scriptXXXXXX";
    dir_ = mkdtemp(dir) ? dir : "/tmp";
    path_ = dir_ + "/test.kel";
}

ScriptRunner::~ScriptRunner()
{
    // The globals let go of the buffers here, while the member vectors still exist; those are
    // destroyed after this body.
    free_perm_arrays();
    set_intermediate_arrays(nullptr, 9);
    if (run.output_file) std::fclose(run.output_file);
    run = {};
    error_state = {};
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
}

int16_t ScriptRunner::compile(const std::string& text)
{
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // compiler opens it. Binary mode keeps \r\n and control bytes as given.
    std::ofstream(path_, std::ios::binary) << text;
    return compile_script(path_.c_str(), 9000);
}

int16_t ScriptRunner::run_ticker_once()
{
    float* slots[10];
    for (size_t i = 0; i < 10; ++i) slots[i] = temps_[i].data();
    set_intermediate_arrays(slots, 9);
    try {
        run_ticker();
    } catch (const ScriptError&) {
        return -1;
    }
    return 0;
}

std::string ScriptRunner::compile_and_run(const std::string& text)
{
    // The run's result can be dropped, because a failure has already put its text in reported.
    if (compile(text) == 0) run_ticker_once();
    return printed + reported;
}

const std::string& ScriptRunner::output() const { return printed; }
const std::string& ScriptRunner::report() const { return reported; }
