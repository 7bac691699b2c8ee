// Prefix evaluation for the profit test.  The test pass executes the script
// once per day d over the first d quotes, so a built-in called there with
// N = d computes what it already computed the day before, one element
// longer.  Most indicator built-ins are prefix-stable: with the same
// arguments, their result over the first d quotes is the first d elements
// of their result over all quotes.  Such a call is computed once per
// security over all quotes and then served every day without computing or
// copying anything: the intermediate array that receives the result refers
// to the stored full result, and the result array p (and macd's p1) is
// brought up to date only when something reads or writes it.  Everything a
// script can read stays exactly what the day-by-day computation gives; any
// call that is not prefix-stable in its case runs as written.
//
// engine_options.literal_profit_test (KEL_LITERAL_PROFIT_TEST=1 in the
// environment) switches this off.
#pragma once
#include <cstdint>

#include "pmachine/symtab.h"

struct PrefixEvaluation {
    bool active = false;             // serving calls: the test pass of a profit test
    bool keeping = false;            // the plot pass before it: its calls' results are kept
    bool quotes_written = false;     // the script wrote into a quote array this security
    int32_t full_length = 0;         // the security's quote count
    const float* pending_p = nullptr;   // run.p[0 .. pending_p_length - 1] is owed these elements
    int32_t pending_p_length = 0;
    uint32_t pending_p_version = 0;
    const float* pending_p1 = nullptr;  // the same for run.p1 (macd's signal line)
    int32_t pending_p1_length = 0;
    uint32_t pending_p1_version = 0;
    // What happened, for the benchmarks and tests.
    int64_t served = 0;              // calls served from a stored result
    int64_t computed = 0;            // full results computed
    int64_t literal = 0;             // calls in the test pass computed as written
    int64_t rule_days = 0;           // test days taken by the program's rules (rule_days.h)
};
extern PrefixEvaluation prefix;

// run_ticker: a new security (before its plot pass), the start of its test
// pass, and its end (also when a fatal error unwinds).
void prefix_begin_security(int32_t quote_count);
void prefix_begin_test_pass();
void prefix_end();

// Writes the elements owed to p and p1.  Called before anything that may
// read or write them.
void prefix_flush();
inline void prefix_settle()
{
    if (prefix.pending_p || prefix.pending_p1) prefix_flush();
}

// The pmachine's notes: an instruction naming `x` is about to run.
void prefix_touch(const Symbol* x);
// An instruction is about to write into the elements of `target`.
void prefix_note_write(const Symbol* target);
// A built-in computed as written is about to write these elements (p, p1).
void prefix_forget(const float* elements);
// ASSIGN x := v of a served or kept result into a declared array: copies
// only the elements an earlier copy of the same result did not write.  False
// when the assignment is not of that kind (the caller assigns as usual).
bool prefix_assign(Symbol* x, const Symbol* v);

// call_builtin's first choice in the plot pass of a profit test, for a
// built-in with an array result: computes the call as the prefix
// evaluation stores it, over all quotes (a call of the group's straight
// run in the lanes, fast/group.h), and gives its effects from what
// it stored as a served call does (p and macd's p1 owed every element
// below N, the look-back, the result pushed); false, having changed
// nothing, where the test pass would not serve the call.
bool prefix_keep(Symbol* f, int16_t row, Symbol* const* a, int16_t n);

// call_builtin's first choice in the test pass: serves the call of the
// built-in installed as `row` with the popped arguments a[0 .. n - 1] and
// pushes its result; false when the call must be computed as written.
bool prefix_serve(Symbol* f, int16_t row, Symbol* const* a, int16_t n);

// The stored result that the served call at site `call`, its arguments
// fixed, gives the days after the one of length `day`; nullptr when its
// next call would not be served from it.
const float* prefix_served(int16_t call, int32_t day);

// The length N from which the built-in of an installed row gives over the
// first N quotes the first N elements of what it gives over more, for its
// integer arguments a0, a1 (periods); INT32_MIN for any N, INT32_MAX for
// a built-in that is not prefix-stable.
int32_t prefix_stable_from(int16_t row, int32_t a0, int32_t a1 = 0);
