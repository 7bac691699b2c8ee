// The p-code: the instruction and label tables that one compile fills, and
// the machine that executes them once per security (or per test day).
#pragma once
#include <cstdint>

#include "pmachine/symtab.h"

constexpr int16_t MAX_INSTRUCTIONS = 1024;
constexpr int16_t MAX_LABELS = 256;

struct Instruction {
    int16_t op = 0;
    int16_t line = 0;          // the script line the lexer had reached
    int32_t statement = 0;     // the statement it belongs to (intermediate arrays are recycled per statement)
    Symbol* first = nullptr;
    Symbol* second = nullptr;
    int32_t number = 0;        // CALL: the argument count; JIF, JUMP: the label; ARRAY: the element handle
};

struct Pcode {
    Instruction code[MAX_INSTRUCTIONS] = {};
    int16_t count = 0;
    int16_t labels[MAX_LABELS] = {};
    int16_t label_counter = 0;
    int32_t statement = 0;          // compile: the statement being emitted
    int32_t executing = -1;         // run: the statement being executed
    int16_t pc = 0;
    float current_date = 0.0f;
    int16_t plot_phase = 1;
    int16_t test_phase = 1;
    int16_t end_phase = 1;
    // Instructions one security may execute before the run is stopped.
    // Jumps only go forward, so a pass runs each instruction at most once
    // and a security takes at most MAX_INSTRUCTIONS x (quotes + 1) of them
    // (about 33.6 million): the default is never reached by a script; it is
    // the guard that keeps any future path back from hanging kel.  The
    // fuzzer sets a small one.
    int64_t instruction_budget = 100'000'000;
    int64_t instructions_run = 0;   // for the current security
};
extern Pcode pcode;

void emit(int16_t op, Symbol* first = nullptr, Symbol* second = nullptr, int32_t number = 0);
int16_t new_label();
void place_label(int16_t label);
// The reset before a pass: blocks left, the predefined variables bound,
// the intermediate operands and arrays handed back, pc at the start.
void reset_pmachine_core();
// The name of an operator for listings and traces.
const char* operator_name(int16_t op);

// Executes the compiled program for the security whose quotes are loaded
// (day by day with the profit tester under #profit_test).
void run_ticker();
