// The instruction table and the execution loop: a stack machine over symbol
// references.  Operators write their results into operand symbols that the
// compiler reserved, so nothing is allocated while a program runs.  This
// file keeps the checked loop, the trace and the run of one security; the
// lean loop of the profit test's days is in lean.cpp.
#include "pmachine/pcode.h"

#include <unistd.h>

#include <cstring>

#include "machine/errors.h"
#include "machine/machine.h"
#include "machine/trace.h"
#include "pmachine/builtins.h"
#include "pmachine/group.h"
#include "pmachine/lean.h"
#include "pmachine/predefined.h"
#include "pmachine/prefix.h"
#include "pmachine/rule_days.h"
#include "pmachine/stacks.h"
#include "pmachine/tokens.h"

Pcode pcode;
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

}  // namespace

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

Op dense(int16_t op)
{
    for (size_t i = 0; i < sizeof operators / sizeof operators[0]; ++i)
        if (operators[i].code == op) return static_cast<Op>(i);
    return Op::INVALID;
}

namespace {

// Runs the program from pcode.pc to its end, every instruction checked.
void execute_checked(const Facts& f)
{
    Counters k;
    const int64_t budget = pcode.instruction_budget;
    const int16_t count = pcode.count;
    while (k.pc < count) {
        const Instruction& in = pcode.code[k.pc];
        enter_line<false>(in);
        k.count(budget);
        k.pc = step<false>(in, f.ops[k.pc], f.names_result[k.pc], k.pc);
    }
}

void execute_pass(bool lean, const Facts& f)
{
    if (tracing()) trace("Execution beginning\n");
    stacks.depth = 0;
    pcode.executing = -1;
    if (lean) execute_lean(f);
    else execute_checked(f);
}

}  // namespace

int16_t execute_instruction(const Instruction& in)
{
    const bool names_result = in.first == predefined.p || in.first == predefined.p1 || in.second == predefined.p ||
                              in.second == predefined.p1;
    return step<false>(in, dense(in.op), names_result, pcode.pc);
}

void execute()
{
    execute_pass(lean_execution(), program_facts());
}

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

namespace {

// The reset before a test day in the lean execution: the predefined
// variables a day changes or the script may have changed, and the
// intermediate operands the program names (no other one is written).
// The first day takes the full reset; `ready` then says whether the
// symbols it found stay the ones (nothing in a pass changes them but a
// block left open, which takes the full reset again).
void reset_for_day(bool lean, bool& ready, const Facts& f)
{
    if (!ready || symtab.level > 1) {
        reset_pmachine_core();
        ready = lean && operands_known() && predefined_day_ready();
        return;
    }
    define_predefined_day();
    reset_intermediate();
    pcode.pc = 0;
    for (int16_t i = 0; i < f.temp_count; ++i) {
        f.temps[i]->type = REAL;
        f.temps[i]->length = 1;
    }
}

}  // namespace

void run_ticker()
{
    const int16_t n = run.quote_count;
    if (n < 1 || !run.dates) return;
    pcode.current_date = run.dates[n - 1];
    pcode.plot_phase = pcode.test_phase = pcode.end_phase = 1;
    pcode.instructions_run = 0;
    run.active_length = n;
    reset_pmachine_core();
    const bool lean = lean_execution();
    group_begin_pass();
    if (!run.profit_test) {
        execute_pass(lean, program_facts());
        return;
    }

    // The plot pass over all quotes, then one pass per test day, whose
    // prefix-stable calls are served from one computation over all quotes.
    struct PrefixGuard {
        ~PrefixGuard() { prefix_end(); }
    } guard;
    prefix_begin_security(n);
    pcode.plot_phase = 1;
    pcode.test_phase = 0;
    pcode.end_phase = 0;
    reset_pmachine_core();
    trading_calls.begin_test();
    const Facts& f = program_facts();
    if (run.look_back <= run.quote_count) execute_pass(lean, f);

    pcode.test_phase = 1;
    pcode.plot_phase = 0;
    prefix_begin_test_pass();
    const bool days_may_be_skipped = !trading_calls.begin_days || trading_calls.begin_days(run.look_back + 1);
    bool ready = false;
    bool by_rules = lean && days_may_be_skipped;   // the days the program's rules may take (rule_days.h)
    for (int32_t d = run.look_back + 1; d <= n; ++d) {
        if (d == n) pcode.end_phase = 1;
        run.quote_count = static_cast<int16_t>(d);
        pcode.current_date = run.dates[d - 1];
        run.active_length = static_cast<int16_t>(d);
        reset_for_day(lean, ready, f);
        if (trading_calls.open_day) trading_calls.open_day(d);
        execute_pass(lean, f);
        if (by_rules && d + 1 < n) d = rule_days(f, d, n - 1, by_rules);
    }
    prefix_end();
    run.quote_count = n;
    trading_calls.end_test();
}
