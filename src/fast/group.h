// A group of securities' indicator calls computed together.  The calls of
// the straight run of statements `x := built-in(fixed arguments)` that
// starts a script (mov with S or E, macd, rsi, cci, adx, where the
// processor has their lane kernels) are computed for the members of the
// group the run driver read ahead (machine/machine.h: run_group), one member in
// each lane of the vector registers, at the first member's call, wherever
// a fixed model of the calls' costs says that costs less than the
// built-in's calls (the same group of the same script always takes the
// same path); each member's call is then served from its lane's result: p
// (and p1) written as the call writes them, the look-back raised, its
// value.  Every value a script can read stays what the calls give one
// security at a time; a call whose case differs (another length, an
// argument of another kind, a lane the kernel leaves undone, a
// floating-point fault anywhere in the group's computation) is computed at
// its own time, so that it reports where it happens.
//
// engine_options.one_by_one (KEL_ONE_BY_ONE=1 in the environment) computes
// every call at its own time, and the driver then reads one security at a
// time.
#pragma once
#include <cstdint>

#include "pmachine/symtab.h"

struct GroupCalls {
    // What happened, for the benchmarks and tests.
    int64_t served = 0;       // calls served from a group's computation
    int64_t refused = 0;      // lane calls discarded for a floating-point fault
    int64_t lane_calls = 0;   // lane calls made
};
extern GroupCalls group_calls;

// run_ticker: a pass of the program begins.
void group_begin_pass();

// The run driver's question, after the first security: how many securities
// to read at a time for this script (1 when nothing would be served).
int16_t group_securities_ahead();

// call_builtin's call of a built-in with an array result, its arguments
// `a` popped and run.active_length set: true when the call was made here,
// served from a group's computation or computed as written; false when the
// plan has no site here.
// `from` is left at run.p, or set to the served result's elements where
// nothing can read p and p1 (they are then not written); `last_only` set
// where only their last element is the call's (the result goes to a single
// value, and the intermediate array is read for nothing else).
bool group_call(Symbol* f, int16_t row, Symbol* const* a, float& value, const float*& from, bool& last_only);
