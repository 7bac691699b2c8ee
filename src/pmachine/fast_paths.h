// The engine's one seam for speed: a record of hooks that the fast paths
// (src/fast, install_fast_paths) fill in, as the data-source table does for
// data formats.  With the record empty the engine is the plain one:
// run_ticker runs every pass in the checked loop of pcode.cpp, and
// call_builtin calls every built-in's handler.  Each hook is called, where
// it is set, at one seam of the plain engine.
#pragma once
#include <cstdint>

struct Symbol;

// What call_builtin pushes for a call that the fast paths took: PUSHANS of
// `value` (an array result copied from `from`, only its last element with
// `last_only`), or nothing where they pushed the result themselves.
struct CallAnswer {
    float value = 0.0f;
    const float* from = nullptr;
    bool last_only = false;
    bool pushed = false;
};

struct FastPaths {
    // run_ticker: a security's passes begin (the machine reset) and end
    // (also when a fatal error unwinds them).
    void (*begin_security)() = nullptr;
    void (*end_security)() = nullptr;
    // The profit test's test pass begins.
    void (*begin_test_pass)() = nullptr;
    // After test day `day` ran: takes the days after it up to `last` and
    // returns the last day it took (`day` when it took none).
    int32_t (*after_day)(int32_t day, int32_t last) = nullptr;
    // CALL f, n of the built-in installed as `row`, its arguments a[0 .. n-1]
    // popped and the active length set: true when the hook took the call
    // (`answer` says what call_builtin pushes), false when the handler is
    // to be called.
    bool (*call)(Symbol* f, int16_t row, Symbol* const* a, int16_t n, CallAnswer& answer) = nullptr;
    // An instruction (for both its operands) or a pop is about to read or
    // write x, which is p or p1 (touch_operand, stacks.h).
    void (*touch)(const Symbol* x) = nullptr;
    // ASSIGN x := v (v nullptr: STORE into an element of x) is about to be
    // made: true when the hook made the assignment.
    bool (*write)(Symbol* x, const Symbol* v) = nullptr;
    // The run driver's question after the first security: how many
    // securities to read together for the compiled script.
    int16_t (*securities_ahead)() = nullptr;
};
extern FastPaths fast_paths;

// The fast paths' switches, filled once by the program's entry from the
// environment (KEL_ONE_BY_ONE, KEL_LITERAL_PROFIT_TEST set and not "0");
// tests set them directly.  With both on, every script runs the plain way,
// which the fast paths are compared with.
struct EngineOptions {
    // Every built-in call computed at its own time, one security after
    // another: no group's calls computed together.
    bool one_by_one = false;
    // A profit test day by day as written, in the checked loop: no call
    // served from an earlier day's computation, no day taken by the rules.
    bool literal_profit_test = false;
    // The instruction set the lane kernels are taken for ("avx512",
    // "avx2"); empty for the best this processor runs.
    char lanes_target[16] = "";
};
extern EngineOptions engine_options;
