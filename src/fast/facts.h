// The facts of the compiled program that the fast paths read, found once
// per compile (facts.cpp), and the switch of the days taken by the rules.
#pragma once
#include <cstdint>
#include <vector>

#include "fast/prefix.h"
#include "machine/machine.h"
#include "pmachine/pcode.h"
#include "pmachine/step.h"
#include "pmachine/symtab.h"

// The prefix evaluation's notes of ASSIGN x := v (v nullptr: STORE into
// an element of x) in a profit test: true when it made the assignment.
inline bool note_write(Symbol* x, const Symbol* v)
{
    if (!run.profit_test) return false;
    if (v && prefix_assign(x, v)) return true;
    prefix_note_write(x);
    return false;
}

// Which compiled program, with which symbols, the facts were found for.
struct ProgramStamp {
    uint32_t generation = 0;
    uint32_t top = 0;
    int16_t count = -1;
    const Symbol* p = nullptr;
    const Symbol* p1 = nullptr;
    bool operator==(const ProgramStamp&) const = default;
};

// What the fast paths need to know of the compiled program, found once per
// compile (and again whenever the symbol arena's top has moved): whether
// each instruction names p or p1, and the symbols some instruction writes.
struct Facts {
    ProgramStamp stamp;
    bool names_result[MAX_INSTRUCTIONS] = {};
    std::vector<const Symbol*> written;   // sorted
};

const Facts& program_facts();
// Whether nothing the program does can change what x holds: a number or
// string constant, or a quote array, that no instruction writes.
bool unchanging(const Facts& f, const Symbol* x);
// Whether x is a constant whole subscript k (|k| < 2^24, which
// element_at's float steps take exactly) that nothing writes.
bool constant_subscript(const Facts& f, const Symbol* x, int32_t& k);

// Whether the profit test's days may be taken by the program's rules
// (rule_days.h): off under a trace and under
// engine_options.literal_profit_test, which run every day as written.
bool fast_execution();
