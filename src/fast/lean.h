// The lean execution of a compiled program: the facts found once per
// compile and the loop that performs its runs of instructions (lean.cpp,
// which keeps the runs to itself).  Its step of one instruction is here,
// inline, made of the operators' effects the checked loop has too
// (pmachine/step.h).
#pragma once
#include <cstdint>
#include <vector>

#include "fast/prefix.h"
#include "machine/errors.h"
#include "machine/machine.h"
#include "machine/trace.h"
#include "pmachine/builtins.h"
#include "pmachine/pcode.h"
#include "pmachine/stacks.h"
#include "pmachine/step.h"
#include "pmachine/symtab.h"
#include "pmachine/tokens.h"

// The prefix evaluation's notes of ASSIGN x := v (v nullptr: STORE into
// an element of x) in a profit test: true when it made the assignment.
inline bool note_write(Symbol* x, const Symbol* v)
{
    if (!run.profit_test) return false;
    if (v && prefix_assign(x, v)) return true;
    prefix_note_write(x);
    return false;
}

// ASSIGN x of the popped v, with the prefix evaluation's notes of a
// profit test.
inline void assign_noted(Symbol* x, const Symbol* v)
{
    if (!note_write(x, v)) assign(x, v);
}

// The same in the lean execution: into a single value without the notes,
// which concern arrays only.
inline void assign_popped(Symbol* x, const Symbol* v)
{
    if (is_array(x)) assign_noted(x, v);
    else assign_single(x, v);
}

// The operand stack as the lean execution uses it: its pops do not look
// for p or p1 owed elements, which the prefix evaluation settles when it
// serves a call with either on the stack, and an instruction pushing one
// names it.
inline void lean_push(Symbol* x)
{
    if (stacks.depth >= OPERAND_STACK_SIZE) script_error("operand stack overflow");
    stacks.operands[stacks.depth++] = x;
}

inline Symbol* lean_pop()
{
    if (stacks.depth <= 0) script_error("operand stack underflow");
    return stacks.operands[--stacks.depth];
}

// One instruction, at pc, of the execution without a trace; returns the
// next pc.  An instruction settles what p and p1 are owed only when it
// names one of them, and ASSIGN into a single value skips the prefix
// evaluation's notes, which concern arrays only.
[[gnu::always_inline]] inline int16_t lean_step(const Instruction& in, Op op, bool names_result, int16_t pc)
{
    int16_t next = static_cast<int16_t>(pc + 1);
    Symbol* t = in.first;
    Symbol* u = in.second;
    // An instruction naming p or p1 sees what the day's calls left there.
    if (names_result) prefix_settle();
    switch (op) {
    case Op::MUL:
    case Op::ADD:
    case Op::SUB:
    case Op::DIV:
    case Op::LT:
    case Op::GT:
    case Op::LE_:
    case Op::GE_:
    case Op::EQ:
    case Op::NE_:
    case Op::OR_:
    case Op::AND_: binary(op, t, u); break;
    case Op::ARRAY_:
        // The declared buffer is restored too, whatever the script assigned
        // to the name before the declaration ran.
        t->value.ref = static_cast<uint32_t>(in.number);
        t->length = run.quote_count;
        t->type = REAL;
        break;
    case Op::CALL_:
        pcode.pc = pc;   // the call site, for the prefix evaluation
        if (prefix.active && stacks.depth > in.number && in.number >= 0 &&
            prefix_serve_again(t, stacks.operands + stacks.depth - in.number, static_cast<int16_t>(in.number), true))
            break;
        call_builtin(t, static_cast<int16_t>(in.number));
        break;
    case Op::ASSIGN_: assign_popped(t, lean_pop()); break;
    case Op::JIF_:
        if (operand_real(lean_pop()) == 0.0f) next = pcode.labels[in.number];
        break;
    case Op::INDEX_: {
        float p = operand_real(lean_pop());
        set_real(t, element_at(u, p));
        lean_push(t);
        break;
    }
    case Op::STORE_: {
        float v = operand_real(lean_pop());
        float p = operand_real(lean_pop());
        note_write(t, nullptr);
        element_at(t, p) = v;
        break;
    }
    case Op::PUSH_: lean_push(t); break;
    case Op::POP_: lean_pop(); break;
    case Op::ENTERBLOCK_: enter_block(); break;
    case Op::LEAVEBLOCK_: leave_block(); break;
    case Op::JUMP_: next = pcode.labels[in.number]; break;
    case Op::NEG_: {
        Symbol* x = lean_pop();
        float v = -operand_real(x);
        if (x->type == REAL && !is_array(x)) x->value.r = v;
        else if (x->type == INTEGER && !is_array(x)) x->value.i = real_to_int(v);
        else script_error("invalid operand types");
        lean_push(x);
        break;
    }
    case Op::INVALID: script_error("Invalid operator\n");
    }
    return next;
}

// What the execution needs to know of the compiled program, found once per
// compile (and again whenever the symbol arena's top has moved): each
// instruction's dense operator and whether it names p or p1, and the
// intermediate operands that any instruction names (no other one is ever
// written while a program runs).
// Which compiled program, with which symbols, a table was made for.
struct ProgramStamp {
    uint32_t generation = 0;
    uint32_t top = 0;
    int16_t count = -1;
    const Symbol* p = nullptr;
    const Symbol* p1 = nullptr;
    bool operator==(const ProgramStamp&) const = default;
};

struct Facts {
    ProgramStamp stamp;
    Op ops[MAX_INSTRUCTIONS] = {};
    bool names_result[MAX_INSTRUCTIONS] = {};
    // The instruction may start another line or statement than the one
    // executed before it: it is the first, a jump's target, or differs
    // from the one before it (its only other way in).
    bool may_change_line[MAX_INSTRUCTIONS] = {};
    Symbol* temps[TEMP_OPERANDS] = {};
    int16_t temp_count = 0;
    std::vector<const Symbol*> written;   // find_written
};

const Facts& program_facts();
// Whether nothing the program does can change what x holds: a number or
// string constant, or a quote array, that no instruction writes.
bool unchanging(const Facts& f, const Symbol* x);
// Whether x is a constant whole subscript k (|k| < 2^24, which
// element_at's float steps take exactly) that nothing writes.
bool constant_subscript(const Facts& f, const Symbol* x, int32_t& k);
// Runs the program from pcode.pc to its end, in runs where it can.
void execute_lean(const Facts& f);

// The lean execution and the per-day resets that rebind only what a day
// changes: off under a trace and under engine_options.literal_profit_test,
// which keep every check and the full reset as the reference.
bool lean_execution();
