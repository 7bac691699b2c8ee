// The machine's state: what the built-ins and the p-code machine read and
// write for the security being computed (the quote arrays, their lengths,
// the look-back, p and p1), the securities read ahead together, and the
// intermediate arrays the built-ins take.  The run driver (shell/run.h)
// fills it in; nothing here reaches above the machine.
#pragma once
#include <fenv.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/output.h"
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
    float scan_date = 0;               // #scan_date (YYMMDD): quotes read up to it; 0 all
    int16_t trace_level = 0;           // the run's copy of QUIET_LEVEL
    int16_t first_ticker = 1;
    int16_t last_ticker = 0;
    int16_t list_tickers_found = 0;
    int16_t declared_array_limit = 10;

    SecurityRecord current;            // the security being computed
    std::string script_name;
    FILE* output_file = nullptr;       // #output_file's copy of the messages
    bool writes_files = true;          // false: the file directives are read, no file is made (a chart's run)
    Printer printer = nullptr;         // nullptr: print_message
};
extern Run run;

// Prints through the current printer (print_message when none is installed).
template <typename... Args>
void print_run(const char* format, Args... args)
{
    (run.printer ? run.printer : print_message)(format, args...);
}

// What a security's quotes, once read, make of it.
enum class Verdict {
    COMPUTE,    // the script runs for it
    TOO_MANY,   // more quotes than the arrays hold
    TOO_FEW,    // fewer than 2 quotes
    INTRADAY,   // quotes with a time of day: not read
    UNOPENED,   // the data source could not open it
};

// Securities read ahead, so that the engine can compute a script's calls
// for all of them together (fast/group.h).  The run driver reads a group
// when run_hooks.securities_ahead asks for more than one, then executes the
// script for each member in turn with its columns as the quote arrays,
// `current` naming it; every message and every value is what reading and
// executing one security after another gives.
// A member's columns, in the order of QuoteColumns.
enum MemberColumn { DATES, HIGHS, LOWS, CLOSES, VOLUMES, OPENS, OPEN_INTERESTS, MEMBER_COLUMNS };
// The quote arrays a script names, in the order they are defined, each
// with its member column.
struct QuoteArray {
    const char* name;
    MemberColumn column;
};
inline constexpr QuoteArray quote_arrays[] = {{"o", OPENS}, {"h", HIGHS}, {"l", LOWS}, {"c", CLOSES},
                                              {"v", VOLUMES}, {"oi", OPEN_INTERESTS}};
// The member column of the quote array named `name`; -1 for another name.
int quote_column(const char* name);
// The run's array that holds a member column (run.dates, run.h ...).
inline float*& run_column(int column)
{
    static constexpr float* Run::*columns[MEMBER_COLUMNS] = {&Run::dates, &Run::h, &Run::l, &Run::c,
                                                             &Run::v,     &Run::o, &Run::oi};
    return run.*columns[column];
}
// Whether `e` is the elements of one of the run's quote arrays.
inline bool is_quote_array(const float* e)
{
    for (const QuoteArray& q : quote_arrays)
        if (e && e == run_column(q.column)) return true;
    return false;
}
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

// n zeroed reals for a built-in's intermediate results, and their release;
// a script error when memory runs out.
float* get_iarray(int32_t n);
void free_iarray(float* p);

// "%02d/%02d/%02d" month, day, year modulo 100 of a YYMMDD date; text
// holds at least 9 characters.
void date_text(float date, char* text);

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
