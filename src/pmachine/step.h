// What executing an instruction does, inline: the operators' effects, the
// start of a line or statement, and the counters of a pass.  The checked
// loop of pcode.cpp is made of them, and so is any faster evaluator of the
// same program, so that an operator means the same in every one.
#pragma once
#include <cstdint>

#include "machine/errors.h"
#include "machine/machine.h"
#include "machine/trace.h"
#include "pmachine/pcode.h"
#include "pmachine/stacks.h"
#include "pmachine/symtab.h"
#include "pmachine/tokens.h"

// The operators numbered as `operators` (pcode.cpp) lists them, for the
// execution's switch.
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
inline void enter_line(const Instruction& in)
{
    if (in.line != error_state.line) {
        if (error_state.line % 2 == 0) show_script_line(error_state.line);
        if (tracing()) trace("*****   Statement %d\n", in.line);
        error_state.line = in.line;
    }
    // Intermediate arrays live until the statement that took them ends.
    if (in.statement != pcode.executing) {
        reset_intermediate();
        pcode.executing = in.statement;
    }
}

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
