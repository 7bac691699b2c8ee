// The lean execution of a compiled program: the facts found once per
// compile and the loop that performs its runs of instructions (lean.cpp,
// which keeps the runs to itself; pcode.cpp keeps the checked loop and the
// trace).  What both loops share is here, inline, so that each loop has
// its own copy: the operand helpers and the step of one instruction.
#pragma once
#include <cstdint>
#include <vector>

#include "machine/errors.h"
#include "machine/machine.h"
#include "machine/trace.h"
#include "pmachine/builtins.h"
#include "pmachine/pcode.h"
#include "pmachine/prefix.h"
#include "pmachine/stacks.h"
#include "pmachine/symtab.h"
#include "pmachine/tokens.h"

// The operators numbered as `operators` lists them, for the execution's
// switch.
enum class Op : uint8_t {
    MUL, ADD, SUB, DIV, LT, EQ, GT, LE_, GE_, NE_, OR_, AND_, ARRAY_, CALL_, ASSIGN_, JIF_, INDEX_, STORE_,
    PUSH_, POP_, ENTERBLOCK_, LEAVEBLOCK_, JUMP_, NEG_, INVALID,
};

// The dense code of an operator (Op::INVALID for none).
Op dense(int16_t op);

// The arithmetic, comparison and logical operators, which come first.
inline bool is_binary(Op op) { return op <= Op::AND_; }

inline bool is_array(const Symbol* x) { return x->length >= 2; }

inline void set_integer(Symbol* t, bool value)
{
    t->value.i = value ? 1 : 0;
    t->type = INTEGER;
}

inline void set_real(Symbol* t, float value)
{
    t->value.r = value;
    t->type = REAL;
}

// x := v into a single value (an array v gives its last element).
inline void assign_single(Symbol* x, const Symbol* v)
{
    if (is_array(v)) {
        x->length = 1;
        x->value.r = operand_real(v);
    } else {
        x->value = v->value;
    }
    x->type = v->type;
}

// Whole texts compared in capitals, without blanks at either end.
bool strings_equal(const Symbol* t, const Symbol* u);

// The element of a at position p: 1 the first, 0 the last, -1 the one
// before the last.
float& element_at(Symbol* a, float p);

void assign(Symbol* x, const Symbol* v);

// ASSIGN x of the popped v, with the prefix evaluation's notes of a
// profit test.
inline void assign_noted(Symbol* x, const Symbol* v)
{
    if (run.profit_test) {
        if (prefix_assign(x, v)) return;
        prefix_note_write(x);
    }
    assign(x, v);
}

// The same in the lean execution: into a single value without the notes,
// which concern arrays only.
inline void assign_popped(Symbol* x, const Symbol* v)
{
    if (is_array(x)) assign_noted(x, v);
    else assign_single(x, v);
}

// t := a op b for the arithmetic, comparison and logical operators, of the
// operands' values a and b (EQ and NE of two strings excepted).
[[gnu::always_inline]] inline void numeric(Op op, Symbol* t, float a, float b)
{
    switch (op) {
    case Op::MUL: set_real(t, a * b); break;
    case Op::ADD: set_real(t, a + b); break;
    case Op::SUB: set_real(t, a - b); break;
    case Op::DIV: set_real(t, a / b); break;
    case Op::LT: set_integer(t, a < b); break;
    case Op::GT: set_integer(t, a > b); break;
    case Op::LE_: set_integer(t, a <= b); break;
    case Op::GE_: set_integer(t, a >= b); break;
    case Op::EQ: set_integer(t, a == b); break;
    case Op::NE_: set_integer(t, !(a == b)); break;
    // Both operands read (reading has no effect): no branch on the first.
    case Op::OR_: set_integer(t, (a != 0.0f) | (b != 0.0f)); break;
    case Op::AND_: set_integer(t, (a != 0.0f) & (b != 0.0f)); break;
    default: break;
    }
}

// t := t op u.
[[gnu::always_inline]] inline void binary(Op op, Symbol* t, const Symbol* u)
{
    if ((op == Op::EQ || op == Op::NE_) && operand_kind(t) == OperandKind::STRING &&
        operand_kind(u) == OperandKind::STRING) {
        const bool equal = strings_equal(t, u);
        set_integer(t, op == Op::EQ ? equal : !equal);
        return;
    }
    if (is_binary(op)) numeric(op, t, operand_real(t), operand_real(u));
}

// An instruction that may start another line or statement than the one
// before it.
template <bool Lean>
inline void enter_line(const Instruction& in)
{
    if (in.line != error_state.line) {
        if (error_state.line % 2 == 0) show_script_line(error_state.line);
        if (!Lean && tracing()) trace("*****   Statement %d\n", in.line);
        error_state.line = in.line;
    }
    // Intermediate arrays live until the statement that took them ends.
    if (in.statement != pcode.executing) {
        reset_intermediate();
        pcode.executing = in.statement;
    }
}

// The trace of one instruction, before and after it runs (pcode.cpp).
void trace_before(const Instruction& in);
void trace_after(const Instruction& in);

// The operand stack as the execution uses it.  Lean pops do not look for
// p or p1 owed elements: the prefix evaluation settles them when it serves
// a call with either on the stack, and an instruction pushing one names it.
template <bool Lean>
inline void push(Symbol* x)
{
    if constexpr (Lean) {
        if (stacks.depth >= OPERAND_STACK_SIZE) script_error("operand stack overflow");
        stacks.operands[stacks.depth++] = x;
    } else {
        push_operand(x);
    }
}

template <bool Lean>
inline Symbol* pop()
{
    if constexpr (Lean) {
        if (stacks.depth <= 0) script_error("operand stack underflow");
        return stacks.operands[--stacks.depth];
    } else {
        return pop_operand();
    }
}

// One instruction, at pc; returns the next pc.  Lean is the execution
// without a trace: an instruction settles what p and p1 are owed only when
// it names one of them, and ASSIGN into a single value skips the prefix
// evaluation's notes, which concern arrays only.  The other form checks
// everything on every instruction, as the trace and
// engine_options.literal_profit_test run it.
template <bool Lean>
[[gnu::always_inline]] inline int16_t step(const Instruction& in, Op op, bool names_result, int16_t pc)
{
    int16_t next = static_cast<int16_t>(pc + 1);
    const bool traced = !Lean && tracing();
    if (traced) trace_before(in);
    Symbol* t = in.first;
    Symbol* u = in.second;
    // An instruction naming p or p1 sees what the day's calls left there.
    if constexpr (Lean) {
        if (names_result) prefix_settle();
    } else if (prefix.pending_p || prefix.pending_p1) {
        prefix_touch(t);
        prefix_touch(u);
    }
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
        if (Lean && prefix.active && stacks.depth > in.number && in.number >= 0 &&
            prefix_serve_again(t, stacks.operands + stacks.depth - in.number, static_cast<int16_t>(in.number), true))
            break;
        call_builtin(t, static_cast<int16_t>(in.number));
        break;
    case Op::ASSIGN_: {
        const Symbol* v = pop<Lean>();
        if (Lean) assign_popped(t, v);
        else assign_noted(t, v);
        break;
    }
    case Op::JIF_:
        if (operand_real(pop<Lean>()) == 0.0f) next = pcode.labels[in.number];
        break;
    case Op::INDEX_: {
        float p = operand_real(pop<Lean>());
        set_real(t, element_at(u, p));
        push<Lean>(t);
        break;
    }
    case Op::STORE_: {
        float v = operand_real(pop<Lean>());
        float p = operand_real(pop<Lean>());
        if (run.profit_test) prefix_note_write(t);
        element_at(t, p) = v;
        break;
    }
    case Op::PUSH_: push<Lean>(t); break;
    case Op::POP_: pop<Lean>(); break;
    case Op::ENTERBLOCK_: enter_block(); break;
    case Op::LEAVEBLOCK_: leave_block(); break;
    case Op::JUMP_: next = pcode.labels[in.number]; break;
    case Op::NEG_: {
        Symbol* x = pop<Lean>();
        float v = -operand_real(x);
        if (x->type == REAL && !is_array(x)) x->value.r = v;
        else if (x->type == INTEGER && !is_array(x)) x->value.i = real_to_int(v);
        else script_error("invalid operand types");
        push<Lean>(x);
        break;
    }
    case Op::INVALID: script_error("Invalid operator\n");
    }
    if (traced) trace_after(in);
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

// The 40 intermediate operands, found by name once: while the arena's top
// has not moved (every block above level 1 is left at a reset, and level-1
// symbols are never released) the same lookups would find the same symbols.
struct FoundOperands {
    uint32_t generation = 0;
    uint32_t top = 0;
    Symbol* operands[TEMP_OPERANDS] = {};
};
extern FoundOperands found_operands;

bool operands_known();

// The counters of a pass live in locals and go back to pcode when the
// pass ends (or a fatal error leaves it).
struct Counters {
    int16_t pc = pcode.pc;
    int64_t run = pcode.instructions_run;
    ~Counters()
    {
        pcode.pc = pc;
        pcode.instructions_run = run;
    }
    // One instruction more, within the budget of one security.
    void count(int64_t budget)
    {
        if (++run > budget)
            script_errorf("More than %lld instructions executed for one security", static_cast<long long>(budget));
    }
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
