// The run driver: one entry for every run (command line, menu, selection),
// the run state every subsystem reads, and the run's message printer.
#pragma once
#include <fenv.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pml/datasource.h"

// The message printer: every result and warning of a run goes through the
// current one (run.printer).
using Printer = void (*)(const char* format, ...);

struct Run {
    // The nine quote arrays, each `capacity` reals; element 0 the oldest quote.
    float* o = nullptr;
    float* h = nullptr;
    float* l = nullptr;
    float* c = nullptr;
    float* v = nullptr;
    float* oi = nullptr;
    float* dates = nullptr;
    float* p = nullptr;     // the result array of array-valued built-ins
    float* p1 = nullptr;    // the spare array (macd's signal line)

    int16_t capacity = 0;              // length of every quote array
    int16_t requested_quotes = 0;      // MAX_QUOTES or #max_quotes
    int16_t quote_count = 0;           // quotes loaded for the current security
    int16_t active_length = 0;         // elements the built-ins read and write
    int16_t look_back = 2;             // longest period asked for, only raised
    int16_t profit_test = 0;           // set by #profit_test
    int16_t trace_level = 0;           // the run's copy of QUIET_LEVEL
    int16_t first_ticker = 1;
    int16_t last_ticker = 0;
    int16_t list_tickers_found = 0;
    int16_t declared_array_limit = 10;

    SecurityRecord current;            // the security being computed
    std::string script_name;
    FILE* output_file = nullptr;       // #output_file's copy of the messages
    Printer printer = nullptr;         // nullptr until a run installs one
};

// How the run driver reaches the language and the report.  The program's
// entries install the real engine (install_engine); tests install their own.
struct RunHooks {
    int16_t (*compile)(const char* path, uint16_t symbol_table_size) = nullptr;
    void (*run_ticker)() = nullptr;
    void (*free_declared_arrays)() = nullptr;
    void (*reset_report)() = nullptr;
    int32_t (*symbol_heap_high)() = nullptr;
    // How many securities the engine wants read ahead, together, for the
    // compiled script (1: one at a time); asked after the first security.
    int16_t (*securities_ahead)() = nullptr;
};
extern RunHooks run_hooks;
void install_engine();
extern Run run;

// The run driver's entry: argv = {program name, script, ticker list}, argc 2 or 3.
int16_t kelrun_main(int argc, const char* argv[]);

// The default printer: format, expand tabs, show in the message window and
// copy into the output file.
void print_message(const char* format, ...);

// Prints through the current printer (print_message when none is installed).
template <typename... Args>
void print_run(const char* format, Args... args)
{
    (run.printer ? run.printer : print_message)(format, args...);
}

// Shows a script line number in the status line.
void show_script_line(int16_t line);

// The status line, row 0 of the status window; nothing without one.
void status_headers();                     // the column headers
void status_reading(const char* symbol);   // cleared, the headers, "Reading", the symbol
// "Computing", the quotes and, when the run knows how many securities it
// reaches (n > 0), "k of n" for the k-th of them.
void status_computing(int32_t k, int32_t n);
void status_paused(bool paused);

// ---- the rest of the run driver ----------------------------------------

// What a security's quotes, once read, make of it.
enum class Verdict {
    COMPUTE,    // the script runs for it
    TOO_MANY,   // more quotes than the arrays hold
    TOO_FEW,    // fewer than 2 quotes
    INTRADAY,   // quotes with a time of day: not read
    UNOPENED,   // the data source could not open it
};

// Every security the run will reach, found before the first one runs, in
// the order the run reaches them: the securities of every directory (only
// those the ticker list names, when there is one, up to where the list is
// used up).
struct PlannedSecurity {
    int slot;                  // MSP_DATA_DIRn
    SecurityRecord record;     // as read_security delivered it
};
struct RunPlan {
    std::vector<PlannedSecurity> securities;
    int32_t last_computed = -1;    // the one that runs with last_ticker, -1 none
    int missing_slot = -1;         // the directory that cannot be opened: the run ends there
    bool empty[5] = {};            // directories that delivered no security
};

// What the driver keeps besides the seam's Run: names, its own buffers and
// the things tests replace.
struct RunDriver {
    std::string ticker_list_name;
    float* intermediate[10] = {};          // the pmachine's intermediate arrays
    RunPlan plan;
    size_t next = 0;                       // the plan's next security
    size_t place = 0;                      // run.current's place in the plan, from 1
    volatile int break_requested = 0;      // SIGINT in plain mode
    // Bytes of memory available; tests inject their own.
    int64_t (*free_memory)() = nullptr;    // nullptr = what the system reports
};
extern RunDriver run_driver;

// Securities read ahead, so that the engine can compute a script's calls
// for all of them together (pmachine/group.h).  The driver reads a group
// when run_hooks.securities_ahead asks for more than one, then executes the
// script for each member in turn with its columns as the quote arrays,
// `current` naming it; every message and every value is what reading and
// executing one security after another gives.
// A member's columns, in the order of QuoteColumns.
enum MemberColumn { DATES, HIGHS, LOWS, CLOSES, VOLUMES, OPENS, OPEN_INTERESTS, MEMBER_COLUMNS };
struct GroupMember {
    SecurityRecord security;
    float* columns[MEMBER_COLUMNS] = {};   // `capacity` reals each
    int16_t quote_count = 0;
    Verdict verdict = Verdict::COMPUTE;
    int16_t last_ticker = 0;       // run.last_ticker as reading it left it
    size_t place = 0;              // run_driver.place likewise
    bool computed() const { return verdict == Verdict::COMPUTE; }
};
struct RunGroup {
    static constexpr int MAX_MEMBERS = 8;
    GroupMember members[MAX_MEMBERS];
    int16_t size = 0;              // members allocated (0: no group read)
    int16_t count = 0;             // members read this time
    int16_t current = -1;          // the member executing, -1 outside a group
    uint32_t serial = 0;           // changes with every group read
    bool no_room = false;          // the columns could not be allocated
    float* own_arrays[MEMBER_COLUMNS] = {};   // the run's quote arrays, in a member's turn
};
extern RunGroup run_group;

// The quote capacity for `free_bytes` of memory and the requested limit:
// free / 72 (saturating at 65535), then / 10 * 9, at most `requested`
// (a negative request counts as 0) and at most 32767.
int16_t quote_capacity(int64_t free_bytes, int16_t requested);
void alloc_quote_arrays();
void free_quote_arrays();

// Steps 1 to 3 of print_message: format, expand tabs, show; no file copy.
void print_to_screen(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Copies `source` into `destination` expanding tabs (stops every
// tab_width columns, counted from the start of the text) until size - 1
// columns are used.  Returns the part of `source` that did not fit, or
// nullptr.  The destination is always terminated.
const char* expand_tabs(char* destination, const char* source, int tab_width, int size);

// The other output channels of a run.  While the run windows are up both go
// to the message window (not into the output file); otherwise console_out
// writes standard output and console_err standard error ("directly to the
// console"; carriage returns dropped).
void console_out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void console_err(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The floating-point fault report: prints it, restores the terminal and
// ends the program with the low byte of -code.  Installed for SIGFPE.
[[noreturn]] void math_error_handler(int signal, int code);
void install_math_error_handler();
// The floating-point traps are on only while a script executes.
void math_traps_on();
void math_traps_off();

// The traps held over what a fast path computes ahead of the script (over
// quotes the script has not reached, or for other securities): raised()
// says whether it raised a flag that traps, and then its result must be
// thrown away and the call made as written, where the trap reports.  The
// traps and flags are given back at the end of the scope, also when a
// script error unwinds it.
class TrapsHeld {
public:
    TrapsHeld() { feholdexcept(&kept_); }
    ~TrapsHeld() { fesetenv(&kept_); }
    TrapsHeld(const TrapsHeld&) = delete;
    TrapsHeld& operator=(const TrapsHeld&) = delete;
    bool raised() const { return fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID) != 0; }

private:
    fenv_t kept_;
};
