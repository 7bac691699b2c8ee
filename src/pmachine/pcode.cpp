// The instruction table and the execution loop: a stack machine over symbol
// references.  Operators write their results into operand symbols that the
// compiler reserved, so nothing is allocated while a program runs.  This
// file keeps the checked loop, its one instruction switch, the trace and
// the run of one security, with the seams of the fast paths (fast_paths.h).
#include "pmachine/pcode.h"

#include <unistd.h>

#include <cstring>

#include "machine/errors.h"
#include "machine/machine.h"
#include "machine/trace.h"
#include "pmachine/builtins.h"
#include "pmachine/fast_paths.h"
#include "pmachine/predefined.h"
#include "pmachine/stacks.h"
#include "pmachine/step.h"
#include "pmachine/tokens.h"

Pcode pcode;
FastPaths fast_paths;
EngineOptions engine_options;

namespace {

// ORDER TOKENS: every operator code with its name.
struct OpInfo {
    int16_t code;
    const char* name;
};
constexpr OpInfo operators[] = {
    {'*', "*"}, {'+', "+"}, {'-', "-"}, {'/', "/"}, {'<', "<"}, {'=', "="}, {'>', ">"},
    {LE, "<="}, {GE, ">="}, {NE, "<>"}, {OR, "OR"}, {AND, "AND"}, {ARRAY, "ARRAY"},
    {CALL, "CALL"}, {ASSIGN, "ASSIGN"}, {JIF, "JIF"}, {INDEX, "INDEX"}, {STORE, "STORE"},
    {PUSH, "PUSH"}, {POP, "POP"}, {ENTERBLOCK, "ENTERBLOCK"}, {LEAVEBLOCK, "LEAVEBLOCK"},
    {JUMP, "JUMP"}, {NEG, "NEG"},
};
static_assert(CALL == 265 && ASSIGN == 274 && JIF == 288 && INDEX == 290 && NEG == 297);

long free_memory()
{
    return sysconf(_SC_AVPHYS_PAGES) * sysconf(_SC_PAGESIZE);
}

// The text without blanks at either end.
void trimmed(const char* text, const char*& start, size_t& length)
{
    size_t n = std::strlen(text);
    size_t a = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (a < n && blank(text[a])) ++a;
    while (n > a && blank(text[n - 1])) --n;
    start = text + a;
    length = n - a;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

}  // namespace

// Whole texts compared in capitals, without blanks at either end.
bool strings_equal(const Symbol* t, const Symbol* u)
{
    const char* a;
    const char* b;
    size_t na, nb;
    trimmed(operand_text(t), a, na);
    trimmed(operand_text(u), b, nb);
    if (na != nb) return false;
    for (size_t i = 0; i < na; ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

// The element of a at position p: 1 the first, 0 the last, -1 the one
// before the last.
float& element_at(Symbol* a, float p)
{
    if (!is_array(a)) script_error("Subscript of a single value");
    float* elements = element_pointer(a->value.ref);
    float at = p > 0 ? p - 1.0f : static_cast<float>(a->length - 1) + p;
    if (!elements || !(at > -1.0f && at < static_cast<float>(a->length))) script_error("Invalid array subscript");
    return elements[static_cast<int32_t>(at)];
}

void assign(Symbol* x, const Symbol* v)
{
    if (!is_array(x)) {
        assign_single(x, v);
    } else if (is_array(v)) {
        float* to = element_pointer(x->value.ref);
        const float* from = element_pointer(v->value.ref);
        int16_t n = x->length < v->length ? x->length : v->length;
        if (to && from && to != from) std::memmove(to, from, static_cast<size_t>(n) * sizeof(float));
    } else if (float* to = element_pointer(x->value.ref)) {
        to[x->length - 1] = operand_real(v);
    }
}

namespace {

// ---- the trace ----

void describe(const char* label, const Symbol* x)
{
    if (!x || (x->token != ID && x->token != NUM)) return;
    trace("%s (%s)=", label, x->name());
    if (is_array(x)) {
        trace("%s (array[%d])", x->name(), x->length);
        return;
    }
    switch (x->type) {
    case INTEGER: trace("%d (int)", x->value.i); break;
    case REAL: trace("%g (real)", static_cast<double>(x->value.r)); break;
    case STRING: trace("%s ", operand_text(x)); break;
    case FUNCTION: trace("function statement %s\n", x->name()); break;
    default: break;
    }
}

char operator_char(int16_t op)
{
    if (op == AND) return '&';
    if (op == OR) return '|';
    return static_cast<char>(op & 0xff);
}

void trace_before(const Instruction& in)
{
    if (in.op == ASSIGN) {
        const Symbol* v = stacks.depth > 0 ? stacks.operands[stacks.depth - 1] : nullptr;
        trace("%s := %s", in.first->name(), v ? v->name() : "?");
        describe(" op1", in.first);
        describe(" op2", v);
        trace("\n");
    } else if (in.first && in.second) {
        trace("%s %c %s", in.first->name(), operator_char(in.op), in.second->name());
        describe(" op1", in.first);
        describe(" op2", in.second);
        trace("\n");
    }
}

void trace_after(const Instruction& in)
{
    trace("Result in OP1 ");
    if (in.op != JIF && in.op != JUMP) describe("", in.first);
    trace("\n");
}

}  // namespace

const char* operator_name(int16_t op)
{
    for (const OpInfo& o : operators)
        if (o.code == op) return o.name;
    return "?";
}

void emit(int16_t op, Symbol* first, Symbol* second, int32_t number)
{
    if (pcode.count >= MAX_INSTRUCTIONS) script_error("Too many statements to compile procedure.");
    pcode.code[pcode.count++] = {op, error_state.line, pcode.statement, first, second, number};
}

int16_t new_label()
{
    return pcode.label_counter++;
}

void place_label(int16_t label)
{
    if (label < 0 || label >= MAX_LABELS) script_error("Too many IF-ELSE statements. Labels exhausted.");
    pcode.labels[label] = pcode.count;
}

static_assert(static_cast<size_t>(Op::INVALID) == sizeof operators / sizeof operators[0]);
static_assert(operators[static_cast<int>(Op::EQ)].code == '=' && operators[static_cast<int>(Op::AND_)].code == AND &&
              operators[static_cast<int>(Op::PUSH_)].code == PUSH && operators[static_cast<int>(Op::NEG_)].code == NEG);

namespace {

// Each operator code's dense code, looked up for every instruction.
constexpr int16_t LAST_CODE = NEG;
struct DenseCodes {
    Op of[LAST_CODE + 1];
    constexpr DenseCodes() : of{}
    {
        for (Op& op : of) op = Op::INVALID;
        for (size_t i = 0; i < sizeof operators / sizeof operators[0]; ++i)
            of[operators[i].code] = static_cast<Op>(i);
    }
};
constexpr DenseCodes dense_codes;

}  // namespace

Op dense(int16_t op)
{
    return op >= 0 && op <= LAST_CODE ? dense_codes.of[op] : Op::INVALID;
}

namespace {

// One instruction, at pc; returns the next pc.  Every check is made on
// every instruction, and the trace is written when it is on.
int16_t step(const Instruction& in, int16_t pc)
{
    int16_t next = static_cast<int16_t>(pc + 1);
    const bool traced = tracing();
    if (traced) trace_before(in);
    Symbol* t = in.first;
    Symbol* u = in.second;
    touch_operand(t);
    touch_operand(u);
    const Op op = dense(in.op);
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
        pcode.pc = pc;   // the call site
        call_builtin(t, static_cast<int16_t>(in.number));
        break;
    case Op::ASSIGN_: {
        const Symbol* v = pop_operand();
        if (!fast_paths.write || !fast_paths.write(t, v)) assign(t, v);
        break;
    }
    case Op::JIF_:
        if (operand_real(pop_operand()) == 0.0f) next = pcode.labels[in.number];
        break;
    case Op::INDEX_: {
        float p = operand_real(pop_operand());
        set_real(t, element_at(u, p));
        push_operand(t);
        break;
    }
    case Op::STORE_: {
        float v = operand_real(pop_operand());
        float p = operand_real(pop_operand());
        if (fast_paths.write) fast_paths.write(t, nullptr);
        element_at(t, p) = v;
        break;
    }
    case Op::PUSH_: push_operand(t); break;
    case Op::POP_: pop_operand(); break;
    case Op::ENTERBLOCK_: enter_block(); break;
    case Op::LEAVEBLOCK_: leave_block(); break;
    case Op::JUMP_: next = pcode.labels[in.number]; break;
    case Op::NEG_: {
        Symbol* x = pop_operand();
        float v = -operand_real(x);
        if (x->type == REAL && !is_array(x)) x->value.r = v;
        else if (x->type == INTEGER && !is_array(x)) x->value.i = real_to_int(v);
        else script_error("invalid operand types");
        push_operand(x);
        break;
    }
    case Op::INVALID: script_error("Invalid operator\n");
    }
    if (traced) trace_after(in);
    return next;
}

// Runs the program from pcode.pc to its end, every instruction checked.
void execute_checked()
{
    Counters k;
    const int64_t budget = pcode.instruction_budget;
    const int16_t count = pcode.count;
    while (k.pc < count) {
        const Instruction& in = pcode.code[k.pc];
        enter_line(in);
        k.count(budget);
        k.pc = step(in, k.pc);
    }
}

void execute_pass()
{
    if (tracing()) trace("Execution beginning\n");
    stacks.depth = 0;
    pcode.executing = -1;
    execute_checked();
}

}  // namespace

void reset_pmachine_core()
{
    if (tracing()) trace("reset pmachine core left on entry %lu\n", static_cast<unsigned long>(free_memory()));
    // A plot inside begin jumps past the block's end: close what is open.
    while (symtab.level > 1) leave_block();
    define_predefined();
    reset_intermediate();
    pcode.pc = 0;
    const bool known = operands_known();
    for (int16_t i = 0; i < TEMP_OPERANDS; ++i) {
        Symbol* t = known ? found_operands.operands[i] : temp_symbol(i);
        t->type = REAL;
        t->length = 1;
        stacks.temp_operands[i] = t;
        found_operands.operands[i] = t;
    }
    found_operands.generation = symtab.generation;
    found_operands.top = symtab.top;
    if (tracing()) trace("reset pmachine core left on exit %lu\n", static_cast<unsigned long>(free_memory()));
}

void run_ticker()
{
    const int16_t n = run.quote_count;
    if (n < 1 || !run.dates) return;
    pcode.current_date = run.dates[n - 1];
    pcode.plot_phase = pcode.test_phase = pcode.end_phase = 1;
    pcode.instructions_run = 0;
    run.active_length = n;
    reset_pmachine_core();
    // The fast paths' end of the security's passes, also when a fatal error
    // unwinds them.
    struct SecurityEnd {
        ~SecurityEnd()
        {
            if (fast_paths.end_security) fast_paths.end_security();
        }
    } guard;
    if (fast_paths.begin_security) fast_paths.begin_security();
    if (!run.profit_test) {
        execute_pass();
        return;
    }

    // The plot pass over all quotes, then one pass per test day.
    pcode.plot_phase = 1;
    pcode.test_phase = 0;
    pcode.end_phase = 0;
    reset_pmachine_core();
    trading_calls.begin_test();
    if (run.look_back <= run.quote_count) execute_pass();

    pcode.test_phase = 1;
    pcode.plot_phase = 0;
    if (trading_calls.begin_days) trading_calls.begin_days(run.look_back + 1);
    if (fast_paths.begin_test_pass) fast_paths.begin_test_pass();
    for (int32_t d = run.look_back + 1; d <= n; ++d) {
        if (d == n) pcode.end_phase = 1;
        run.quote_count = static_cast<int16_t>(d);
        pcode.current_date = run.dates[d - 1];
        run.active_length = static_cast<int16_t>(d);
        reset_pmachine_core();
        if (trading_calls.open_day) trading_calls.open_day(d);
        execute_pass();
        if (fast_paths.after_day) d = fast_paths.after_day(d, n - 1);
    }
    run.quote_count = n;
    trading_calls.end_test();
}
