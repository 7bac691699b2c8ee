// The instruction table and the execution loop: a stack machine over symbol
// references.  Operators write their results into operand symbols that the
// compiler reserved, so nothing is allocated while a program runs.
#include "pmachine/pcode.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "compiler/directives.h"
#include "compiler/errors.h"
#include "compiler/tokens.h"
#include "compiler/trace.h"
#include "pmachine/builtins.h"
#include "pmachine/predefined.h"
#include "pmachine/prefix.h"
#include "pmachine/stacks.h"
#include "shell/run.h"
#include "trading/profit.h"

Pcode pcode;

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

bool is_array(const Symbol* x) { return x->length >= 2; }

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

void set_integer(Symbol* t, bool value)
{
    t->value.i = value ? 1 : 0;
    t->type = INTEGER;
}

void set_real(Symbol* t, float value)
{
    t->value.r = value;
    t->type = REAL;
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

// ASSIGN x of the popped v in the lean execution: into a single value
// without the prefix evaluation's notes, which concern arrays only.
void assign_popped(Symbol* x, const Symbol* v)
{
    if (!is_array(x)) {
        assign_single(x, v);
        return;
    }
    if (run.profit_test) {
        if (prefix_assign(x, v)) return;
        prefix_note_write(x);
    }
    assign(x, v);
}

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

namespace {

// The operators numbered as `operators` lists them, for the execution's
// switch.
enum class Op : uint8_t {
    MUL, ADD, SUB, DIV, LT, EQ, GT, LE_, GE_, NE_, OR_, AND_, ARRAY_, CALL_, ASSIGN_, JIF_, INDEX_, STORE_,
    PUSH_, POP_, ENTERBLOCK_, LEAVEBLOCK_, JUMP_, NEG_, INVALID,
};
static_assert(static_cast<size_t>(Op::INVALID) == sizeof operators / sizeof operators[0]);
static_assert(operators[static_cast<int>(Op::EQ)].code == '=' && operators[static_cast<int>(Op::AND_)].code == AND &&
              operators[static_cast<int>(Op::PUSH_)].code == PUSH && operators[static_cast<int>(Op::NEG_)].code == NEG);

Op dense(int16_t op)
{
    for (size_t i = 0; i < sizeof operators / sizeof operators[0]; ++i)
        if (operators[i].code == op) return static_cast<Op>(i);
    return Op::INVALID;
}

// A run of instructions the lean execution performs in one step, with the
// same effects in the same order (the compiler emits these shapes for
// every operator, condition, subscript and call):
//   BINARY      [PUSH a [PUSH b]] ASSIGN u; ASSIGN t; op t,u; PUSH t [JIF L]
//   MOVE        PUSH x; ASSIGN y
//   PUSH_JIF    PUSH x; JIF L
//   PUSH_INDEX  PUSH k; INDEX t, a
//   PUSH_CALL   PUSH slot; PUSH a1 .. an; CALL f, n [; ASSIGN y]   (served calls only)
//   PLAIN_CALL  PUSH slot; CALL f, 0 [; POP]   (f a plain built-in: pt_price, pt_buy ...)
//   INDEX_BINARY  A; B; ASSIGN u; ASSIGN t; op t,u; PUSH t [JIF L], where A and B
//               are each PUSH x or PUSH k; INDEX s, a with k a constant whole
//               subscript, and at least one of them is a subscript
// Only the first instruction of a run may start a line or statement or be
// a jump's target, so the others are reached only from the one before.
enum class Fusion : uint8_t { NONE, BINARY, MOVE, PUSH_JIF, PUSH_INDEX, PUSH_CALL, PLAIN_CALL, INDEX_BINARY };

struct Fused;
using RunStep = bool (*)(const Fused& g, int16_t& next);

struct Fused {
    RunStep run = nullptr;       // performs the run (run_of)
    Fusion kind = Fusion::NONE;
    uint8_t length = 1;          // the instructions it stands for
    uint8_t pushes = 0;          // BINARY: operands pushed just before; PUSH_CALL: the arguments
    bool jif = false;            // BINARY: the result goes to a JIF, not to the stack
    bool names_result = false;   // one of them names p or p1
    Op op = Op::INVALID;         // BINARY's operator
    Symbol* t = nullptr;         // BINARY t, MOVE y, PUSH_INDEX t, PUSH_CALL the result slot
    Symbol* u = nullptr;         // BINARY u, PUSH_INDEX the array
    Symbol* x[3] = {};           // the pushed symbols in push order
    int16_t target = 0;          // the JIF's target
    int16_t call = 0;            // PUSH_CALL, PLAIN_CALL: the CALL's index
    Symbol* y = nullptr;         // PUSH_CALL: the ASSIGN's target, if the run has one
    bool fixed = false;          // PUSH_CALL: no instruction can change what its arguments hold;
                                 // PUSH_INDEX: the subscript is the constant `index`
    int32_t index = 0;
    bool pop = false;            // PLAIN_CALL: a POP follows
    bool served_assign = false;  // PUSH_CALL: fixed arguments, an assignment, a slot that is not p or p1
    const Builtin* row = nullptr;    // PLAIN_CALL: the built-in, while f keeps its descriptor
    uint32_t descriptor = 0;
    // INDEX_BINARY: for each operand, the INDEX's target s and array a and
    // the constant subscript k (s null: a PUSH of x[k]).
    Symbol* index_to[2] = {};
    Symbol* index_of[2] = {};
    int32_t subscript[2] = {};
};

RunStep run_of(const Fused& g);

// What the execution needs to know of the compiled program, found once per
// compile (and again whenever the symbol arena's top has moved): each
// instruction's dense operator and whether it names p or p1, and the
// intermediate operands that any instruction names (no other one is ever
// written while a program runs).
struct Facts {
    uint32_t generation = 0;
    uint32_t top = 0;
    int16_t count = -1;
    const Symbol* p = nullptr;
    const Symbol* p1 = nullptr;
    Op ops[MAX_INSTRUCTIONS] = {};
    bool names_result[MAX_INSTRUCTIONS] = {};
    // The instruction may start another line or statement than the one
    // executed before it: it is the first, a jump's target, or differs
    // from the one before it (its only other way in).
    bool may_change_line[MAX_INSTRUCTIONS] = {};
    Fused fused[MAX_INSTRUCTIONS] = {};   // at the first instruction of each run
    Symbol* temps[TEMP_OPERANDS] = {};
    int16_t temp_count = 0;
    std::vector<const Symbol*> written;   // find_written
};
Facts facts;

// The 40 intermediate operands, found by name once: while the arena's top
// has not moved (every block above level 1 is left at a reset, and level-1
// symbols are never released) the same lookups would find the same symbols.
struct FoundOperands {
    uint32_t generation = 0;
    uint32_t top = 0;
    Symbol* operands[TEMP_OPERANDS] = {};
};
FoundOperands found_operands;

bool operands_known()
{
    return found_operands.operands[0] && found_operands.generation == symtab.generation &&
           found_operands.top == symtab.top;
}

bool is_binary(Op op)
{
    return op <= Op::AND_;
}

// The instruction at i, when it exists and continues the run before it.
const Instruction* inside(const Facts& f, int i)
{
    return i < pcode.count && !f.may_change_line[i] ? &pcode.code[i] : nullptr;
}

const Instruction* inside_op(const Facts& f, int i, int16_t op)
{
    const Instruction* in = inside(f, i);
    return in && in->op == op ? in : nullptr;
}

// ASSIGN u; ASSIGN t; op t,u; PUSH t at b (its first may start the run).
bool binary_at(const Facts& f, int b, bool first_inside)
{
    const Instruction* assign_u = first_inside ? inside_op(f, b, ASSIGN) : &pcode.code[b];
    if (!assign_u || assign_u->op != ASSIGN) return false;
    const Instruction* assign_t = inside_op(f, b + 1, ASSIGN);
    const Instruction* op = inside(f, b + 2);
    const Instruction* push = inside_op(f, b + 3, PUSH);
    return assign_t && op && push && is_binary(dense(op->op)) && op->first == assign_t->first &&
           op->second == assign_u->first && push->first == assign_t->first && assign_t->first != assign_u->first &&
           assign_t->first && assign_u->first;
}

// Whether nothing the program does can change what x holds: a number or
// string constant, or a quote array, that no instruction writes (the first
// operand of anything but PUSH, CALL, JIF, JUMP, POP, STORE and the block
// instructions: STORE writes elements, and the compiler's result slots and
// negated operands are intermediate operands).  A quote array's binding is
// the same handle every day; its length is the day's.
bool unchanging(const Facts& f, const Symbol* x)
{
    if (!x || x->level > 1 || !operands_known()) return false;
    const char* name = x->name();
    static const char* const quotes[] = {"o", "h", "l", "c", "v", "oi"};
    bool kind = x->token == NUM || std::strncmp(name, "_str", 4) == 0;
    for (const char* q : quotes) kind = kind || std::strcmp(name, q) == 0;
    if (!kind) return false;
    for (const Symbol* t : found_operands.operands)
        if (x == t) return false;
    return !std::binary_search(f.written.begin(), f.written.end(), x);
}

// Whether the pushed x is a constant whole subscript k (|k| < 2^24, which
// element_at's float steps take exactly) that nothing writes.
bool constant_subscript(const Facts& f, const Symbol* x, int32_t& k)
{
    const OperandKind kind = operand_kind(x);
    const float v = operand_real(x);
    if (x->token != NUM || (kind != OperandKind::INTEGER && kind != OperandKind::REAL) || !unchanging(f, x) ||
        !(v > -16777216.0f && v < 16777216.0f) || v != static_cast<float>(static_cast<int32_t>(v)))
        return false;
    k = static_cast<int32_t>(v);
    return true;
}

// An operand of INDEX_BINARY at j: PUSH x (length 1) or PUSH k; INDEX s, a
// with k a constant subscript (length 2, recorded as operand `which`);
// 0 for anything else.  Only the first operand may start the run.
int index_operand(const Facts& f, int j, bool first, Fused& g, int which)
{
    const Instruction* push = first ? &pcode.code[j] : inside_op(f, j, PUSH);
    if (!push || push->op != PUSH || !push->first) return 0;
    g.x[which] = push->first;
    const Instruction* index = inside_op(f, j + 1, INDEX);
    if (!index || !index->first || !index->second) return 1;
    if (!constant_subscript(f, push->first, g.subscript[which])) return 0;
    g.index_to[which] = index->first;
    g.index_of[which] = index->second;
    return 2;
}

// The binary of a run, ASSIGN u; ASSIGN t; op t,u; PUSH t [JIF L] at b,
// after `before` instructions of its operands.
void binary_tail(const Facts& f, Fused& g, int b, int before)
{
    const Instruction* code = pcode.code;
    g.u = code[b].first;
    g.t = code[b + 1].first;
    g.op = dense(code[b + 2].op);
    g.length = static_cast<uint8_t>(before + 4);
    if (const Instruction* jif = inside_op(f, b + 4, JIF)) {
        g.jif = true;
        g.target = pcode.labels[jif->number];
        ++g.length;
    }
}

// INDEX_BINARY at i (into g): two operands, at least one a subscript.
bool index_binary_at(const Facts& f, int i, Fused& g)
{
    Fused h;
    const int a = index_operand(f, i, true, h, 0);
    const int b = a ? index_operand(f, i + a, false, h, 1) : 0;
    if (!a || !b || a + b == 2 || !binary_at(f, i + a + b, true)) return false;
    h.kind = Fusion::INDEX_BINARY;
    binary_tail(f, h, i + a + b, a + b);
    g = h;
    return true;
}

// The symbols some instruction writes (see unchanging), sorted.
void find_written(Facts& f)
{
    f.written.clear();
    for (int16_t i = 0; i < pcode.count; ++i) {
        const Instruction& in = pcode.code[i];
        switch (in.op) {
        case PUSH:
        case CALL:
        case JIF:
        case JUMP:
        case POP:
        case STORE:
        case ENTERBLOCK:
        case LEAVEBLOCK: break;
        default:
            if (in.first) f.written.push_back(in.first);
        }
    }
    std::sort(f.written.begin(), f.written.end());
}

// The run starting at i (set in f.fused[i]); returns its length.
int fuse(Facts& f, int i)
{
    const Instruction* code = pcode.code;
    Fused g;
    const bool push = code[i].op == PUSH && code[i].first;
    const bool indexed = push && index_binary_at(f, i, g);
    int pushes = -1;
    if (indexed) {
    } else if (push && inside_op(f, i + 1, PUSH) && code[i + 1].first && binary_at(f, i + 2, true)) pushes = 2;
    else if (push && binary_at(f, i + 1, true)) pushes = 1;
    else if (binary_at(f, i, false)) pushes = 0;
    if (pushes >= 0) {
        g.kind = Fusion::BINARY;
        g.pushes = static_cast<uint8_t>(pushes);
        for (int k = 0; k < pushes; ++k) g.x[k] = code[i + k].first;
        binary_tail(f, g, i + pushes, pushes);
    } else if (push && !indexed) {
        int args = 0;
        while (args < 4 && inside_op(f, i + 1 + args, PUSH) && code[i + 1 + args].first) ++args;
        const Instruction* next = inside(f, i + 1);
        const Instruction* call = inside_op(f, i + 1 + args, CALL);
        const Instruction* at_call = inside_op(f, i + 1, CALL);
        const Builtin* plain = at_call && at_call->number == 0 ? plain_builtin(at_call->first) : nullptr;
        if (plain) {
            g.kind = Fusion::PLAIN_CALL;
            g.t = code[i].first;
            g.call = static_cast<int16_t>(i + 1);
            g.row = plain;
            g.descriptor = at_call->first->value.ref;
            g.pop = inside_op(f, i + 2, POP) != nullptr;
            g.length = static_cast<uint8_t>(g.pop ? 3 : 2);
        } else if (call && args <= 3 && call->number == args) {
            g.kind = Fusion::PUSH_CALL;
            g.t = code[i].first;
            g.pushes = static_cast<uint8_t>(args);
            for (int k = 0; k < args; ++k) g.x[k] = code[i + 1 + k].first;
            g.call = static_cast<int16_t>(i + 1 + args);
            g.length = static_cast<uint8_t>(args + 2);
            g.fixed = true;
            for (int k = 0; k < args; ++k) g.fixed = g.fixed && unchanging(f, g.x[k]);
            // Its assignment too, unless into p or p1 (those settle what they are owed first).
            const Instruction* assign = inside_op(f, i + 2 + args, ASSIGN);
            if (assign && assign->first && !f.names_result[i + 2 + args]) {
                g.y = assign->first;
                ++g.length;
            }
            g.served_assign = g.y && g.fixed && g.t != f.p && g.t != f.p1;
        } else if (next && next->op == INDEX && next->first && next->second) {
            g.kind = Fusion::PUSH_INDEX;
            g.x[0] = code[i].first;
            g.t = next->first;
            g.u = next->second;
            g.length = 2;
            g.fixed = constant_subscript(f, g.x[0], g.index);
        } else if (next && next->op == JIF) {
            g.kind = Fusion::PUSH_JIF;
            g.x[0] = code[i].first;
            g.target = pcode.labels[next->number];
            g.length = 2;
        } else if (next && next->op == ASSIGN && next->first) {
            g.kind = Fusion::MOVE;
            g.x[0] = code[i].first;
            g.t = next->first;
            g.length = 2;
        }
    }
    if (g.kind == Fusion::NONE) return 1;
    g.run = run_of(g);
    for (int k = 0; k < g.length; ++k) g.names_result = g.names_result || f.names_result[i + k];
    f.fused[i] = g;
    return g.length;
}

const Facts& program_facts()
{
    if (facts.generation == symtab.generation && facts.top == symtab.top && facts.count == pcode.count &&
        facts.p == predefined.p && facts.p1 == predefined.p1)
        return facts;
    facts = Facts{};
    facts.generation = symtab.generation;
    facts.top = symtab.top;
    facts.count = pcode.count;
    facts.p = predefined.p;
    facts.p1 = predefined.p1;
    bool named[TEMP_OPERANDS] = {};
    for (int16_t i = 0; i < pcode.count; ++i) {
        const Instruction& in = pcode.code[i];
        facts.ops[i] = dense(in.op);
        for (const Symbol* x : {in.first, in.second}) {
            if (!x) continue;
            if (x == predefined.p || x == predefined.p1) facts.names_result[i] = true;
            for (int16_t k = 0; k < TEMP_OPERANDS; ++k)
                if (x == found_operands.operands[k]) named[k] = true;
        }
    }
    for (int16_t k = 0; k < TEMP_OPERANDS; ++k)
        if (named[k]) facts.temps[facts.temp_count++] = found_operands.operands[k];
    for (int16_t i = 0; i < pcode.count; ++i) {
        const Instruction& in = pcode.code[i];
        if (i == 0 || in.line != pcode.code[i - 1].line || in.statement != pcode.code[i - 1].statement)
            facts.may_change_line[i] = true;
        if ((in.op == JIF || in.op == JUMP) && in.number >= 0 && in.number < MAX_LABELS) {
            const int16_t target = pcode.labels[in.number];
            if (target >= 0 && target < MAX_INSTRUCTIONS) facts.may_change_line[target] = true;
        }
    }
    find_written(facts);
    for (int16_t i = 0; i < pcode.count;) i = static_cast<int16_t>(i + fuse(facts, i));
    return facts;
}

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
    if (op <= Op::AND_) numeric(op, t, operand_real(t), operand_real(u));
}

// One instruction, at pc; returns the next pc.  Lean is the execution
// without a trace: an instruction settles what p and p1 are owed only when
// it names one of them, and ASSIGN into a single value skips the prefix
// evaluation's notes, which concern arrays only.  The other form checks
// everything on every instruction, as the trace and
// KEL_LITERAL_PROFIT_TEST=1 run it.
template <bool Lean>
inline int16_t step(const Instruction& in, Op op, bool names_result, int16_t pc)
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
        if (Lean) {
            assign_popped(t, v);
            break;
        }
        if (run.profit_test) {
            if (prefix_assign(t, v)) break;
            prefix_note_write(t);
        }
        assign(t, v);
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

// The runs, one function each (a BINARY one per operator, push count and
// JIF): each performs its run of instructions in one step; false, having
// changed nothing, where it cannot stand for them (a stack at its limits,
// an array where single values were assigned, a call not served): the
// instructions then run one by one and report what they report.
template <Op OP, int PUSHES, bool JIF>
bool run_binary(const Fused& g, int16_t& next)
{
    const int16_t depth = stacks.depth;
    Symbol** const operands = stacks.operands;
    if (depth + PUSHES > OPERAND_STACK_SIZE || depth < 2 - PUSHES || is_array(g.t) || is_array(g.u)) return false;
    int16_t d = depth;
    const Symbol* to_u = PUSHES >= 1 ? g.x[PUSHES - 1] : operands[--d];
    assign_single(g.u, to_u);
    const Symbol* to_t = PUSHES == 2 ? g.x[0] : operands[--d];
    assign_single(g.t, to_t);
    binary(OP, g.t, g.u);
    if constexpr (JIF) {
        // A comparison or logical operator leaves an integer.
        if (g.t->type == INTEGER ? g.t->value.i == 0 : operand_real(g.t) == 0.0f) next = g.target;
    } else {
        operands[d++] = g.t;
    }
    stacks.depth = d;
    return true;
}

// The element x[k] of an INDEX_BINARY operand, when the subscript is in
// range of an array and its target a single value (else nullptr: the
// instructions run one by one and report as INDEX does).
[[gnu::always_inline]] inline const float* indexed_element(const Fused& g, int which)
{
    const Symbol* a = g.index_of[which];
    if (!is_array(a) || is_array(g.index_to[which])) return nullptr;
    const float* elements = element_pointer(a->value.ref);
    const int32_t k = g.subscript[which];
    const int32_t at = k > 0 ? k - 1 : a->length - 1 + k;
    return elements && at >= 0 && at < a->length ? elements + at : nullptr;
}

// INDEX_BINARY: every check first (nothing is written before the run is
// sure to stand for its instructions: the stack's room, single values in
// t, u and the INDEX targets, subscripts in range, so that no write of the
// run moves an array), then the writes in the instructions' order.
template <Op OP, bool JIF>
bool run_index_binary(const Fused& g, int16_t& next)
{
    if (stacks.depth + 2 > OPERAND_STACK_SIZE || is_array(g.t) || is_array(g.u)) return false;
    const float* first = nullptr;
    const float* second = nullptr;
    if (g.index_to[0] && !(first = indexed_element(g, 0))) return false;
    if (g.index_to[1] && !(second = indexed_element(g, 1))) return false;
    if (first) set_real(g.index_to[0], *first);
    if (second) set_real(g.index_to[1], *second);
    // An INDEX target is a single value: assign_single copies its value and type.
    if (second) {
        g.u->value = g.index_to[1]->value;
        g.u->type = g.index_to[1]->type;
    } else {
        assign_single(g.u, g.x[1]);
    }
    if (first) {
        g.t->value = g.index_to[0]->value;
        g.t->type = g.index_to[0]->type;
    } else {
        assign_single(g.t, g.x[0]);
    }
    // An operand from an INDEX is now a real (whatever the targets share):
    // its value is read as it stands, and EQ and NE compare numbers.
    numeric(OP, g.t, first ? g.t->value.r : operand_real(g.t), second ? g.u->value.r : operand_real(g.u));
    if constexpr (JIF) {
        if (g.t->type == INTEGER ? g.t->value.i == 0 : operand_real(g.t) == 0.0f) next = g.target;
    } else {
        stacks.operands[stacks.depth++] = g.t;
    }
    return true;
}

bool run_move(const Fused& g, int16_t&)
{
    if (stacks.depth >= OPERAND_STACK_SIZE || is_array(g.t)) return false;
    assign_single(g.t, g.x[0]);
    return true;
}

bool run_push_jif(const Fused& g, int16_t& next)
{
    if (stacks.depth >= OPERAND_STACK_SIZE) return false;
    if (operand_real(g.x[0]) == 0.0f) next = g.target;
    return true;
}

bool run_push_index(const Fused& g, int16_t&)
{
    if (stacks.depth >= OPERAND_STACK_SIZE) return false;
    const float* elements = g.fixed && is_array(g.u) ? element_pointer(g.u->value.ref) : nullptr;
    // A constant whole subscript k (|k| < 2^24): element_at's float steps
    // are exact, and give this element or report an invalid subscript.
    const int32_t at = g.index > 0 ? g.index - 1 : g.u->length - 1 + g.index;
    if (elements && at >= 0 && at < g.u->length) set_real(g.t, elements[at]);
    else set_real(g.t, element_at(g.u, operand_real(g.x[0])));
    stacks.operands[stacks.depth++] = g.t;
    return true;
}

bool run_push_call(const Fused& g, int16_t&)
{
    const int16_t depth = stacks.depth;
    if (!prefix.active || depth + 1 + g.pushes > OPERAND_STACK_SIZE) return false;
    stacks.operands[stacks.depth++] = g.t;
    pcode.pc = g.call;
    Symbol* f = pcode.code[g.call].first;
    if (g.y && is_array(g.y) && prefix_serve_assign(f, g.x, g.pushes, g.y, g.fixed)) return true;
    if (!prefix_serve_again(f, g.x, g.pushes, false, g.fixed)) {
        stacks.depth = depth;
        return false;
    }
    if (g.y) assign_popped(g.y, stacks.operands[--stacks.depth]);
    return true;
}

// A served call with fixed arguments assigned to a declared array: the day
// after the site's last assignment first, the general run otherwise (the
// result slot is not p or p1: fuse picks this run only then).
bool run_served_assign(const Fused& g, int16_t& next)
{
    if (prefix.active && stacks.depth + 1 + g.pushes <= OPERAND_STACK_SIZE && is_array(g.y)) {
        stacks.operands[stacks.depth++] = g.t;
        pcode.pc = g.call;
        if (prefix_serve_assign_next(pcode.code[g.call].first, g.y)) return true;
        --stacks.depth;
    }
    return run_push_call(g, next);
}

bool run_plain_call(const Fused& g, int16_t&)
{
    // call_builtin's work for CALL f, 0 of a plain built-in, and PUSHANS's
    // single value into the slot.
    Symbol* f = pcode.code[g.call].first;
    if (stacks.depth >= OPERAND_STACK_SIZE || f->type != FUNCTION || f->value.ref != g.descriptor) return false;
    stacks.operands[stacks.depth++] = g.t;
    pcode.pc = g.call;
    run.active_length = builtin_range(run.quote_count);
    if (prefix.active) ++prefix.literal;
    const float value = g.row->handler.none();
    if (g.row->result == RESULT_REAL) {
        set_real(g.t, value);
    } else {
        g.t->value.i = real_to_int(value);
        g.t->type = INTEGER;
    }
    if (g.pop) --stacks.depth;
    return true;
}

template <Op OP, int PUSHES>
constexpr RunStep binary_run(bool jif)
{
    return jif ? run_binary<OP, PUSHES, true> : run_binary<OP, PUSHES, false>;
}

// pushes -1: the INDEX_BINARY run.
template <Op OP>
constexpr RunStep binary_run(int pushes, bool jif)
{
    if (pushes < 0) return jif ? run_index_binary<OP, true> : run_index_binary<OP, false>;
    return pushes == 0 ? binary_run<OP, 0>(jif) : pushes == 1 ? binary_run<OP, 1>(jif) : binary_run<OP, 2>(jif);
}

RunStep binary_run(Op op, int pushes, bool jif)
{
    switch (op) {
    case Op::MUL: return binary_run<Op::MUL>(pushes, jif);
    case Op::ADD: return binary_run<Op::ADD>(pushes, jif);
    case Op::SUB: return binary_run<Op::SUB>(pushes, jif);
    case Op::DIV: return binary_run<Op::DIV>(pushes, jif);
    case Op::LT: return binary_run<Op::LT>(pushes, jif);
    case Op::EQ: return binary_run<Op::EQ>(pushes, jif);
    case Op::GT: return binary_run<Op::GT>(pushes, jif);
    case Op::LE_: return binary_run<Op::LE_>(pushes, jif);
    case Op::GE_: return binary_run<Op::GE_>(pushes, jif);
    case Op::NE_: return binary_run<Op::NE_>(pushes, jif);
    case Op::OR_: return binary_run<Op::OR_>(pushes, jif);
    case Op::AND_: return binary_run<Op::AND_>(pushes, jif);
    default: return nullptr;
    }
}

// The function that performs a run of this kind.
RunStep run_of(const Fused& g)
{
    switch (g.kind) {
    case Fusion::BINARY: return binary_run(g.op, g.pushes, g.jif);
    case Fusion::MOVE: return run_move;
    case Fusion::PUSH_JIF: return run_push_jif;
    case Fusion::PUSH_INDEX: return run_push_index;
    case Fusion::PUSH_CALL: return g.served_assign ? run_served_assign : run_push_call;
    case Fusion::PLAIN_CALL: return run_plain_call;
    case Fusion::INDEX_BINARY: return binary_run(g.op, -1, g.jif);
    case Fusion::NONE: break;
    }
    return nullptr;
}

// Runs the program from pcode.pc to its end.  The counters live in locals
// and go back to pcode when the pass ends (or a fatal error leaves it).
template <bool Lean>
void execute_all(const Facts& f)
{
    struct Counters {
        int16_t pc = pcode.pc;
        int64_t run = pcode.instructions_run;
        ~Counters()
        {
            pcode.pc = pc;
            pcode.instructions_run = run;
        }
    } k;
    const int64_t budget = pcode.instruction_budget;
    const int16_t count = pcode.count;
    while (k.pc < count) {
        const Instruction& in = pcode.code[k.pc];
        if (!Lean || f.may_change_line[k.pc]) enter_line<Lean>(in);
        if constexpr (Lean) {
            const Fused& g = f.fused[k.pc];
            if (g.run && k.run + g.length <= budget) {
                if (g.names_result) prefix_settle();
                int16_t next = static_cast<int16_t>(k.pc + g.length);
                if (g.run(g, next)) {
                    k.run += g.length;
                    k.pc = next;
                    continue;
                }
            }
        }
        if (++k.run > budget)
            script_errorf("More than %lld instructions executed for one security", static_cast<long long>(budget));
        k.pc = step<Lean>(in, f.ops[k.pc], f.names_result[k.pc], k.pc);
    }
}

// The lean execution and the per-day resets that rebind only what a day
// changes: off under a trace and under KEL_LITERAL_PROFIT_TEST=1, which
// keep every check and the full reset as the reference.
bool lean_execution()
{
    return !tracing() && !prefix_literal_requested();
}

void execute_pass(bool lean, const Facts& f)
{
    if (tracing()) trace("Execution beginning\n");
    stacks.depth = 0;
    pcode.executing = -1;
    if (lean) execute_all<true>(f);
    else execute_all<false>(f);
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
    stacks.temp_array_ix = stacks.temp_array_last;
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
    stacks.temp_operand_ix = TEMP_OPERANDS - 1;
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
    stacks.temp_array_ix = stacks.temp_array_last;
    pcode.pc = 0;
    for (int16_t i = 0; i < f.temp_count; ++i) {
        f.temps[i]->type = REAL;
        f.temps[i]->length = 1;
    }
    stacks.temp_operand_ix = TEMP_OPERANDS - 1;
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
    error_state.line = directives.profit_line;
    pt_init(&directives.cash, static_cast<int16_t>(directives.side));
    const Facts& f = program_facts();
    if (run.look_back <= run.quote_count) execute_pass(lean, f);

    pcode.test_phase = 1;
    pcode.plot_phase = 0;
    prefix_begin_test_pass();
    bool ready = false;
    for (int32_t d = run.look_back + 1; d <= n; ++d) {
        if (d == n) pcode.end_phase = 1;
        run.quote_count = static_cast<int16_t>(d);
        pcode.current_date = run.dates[d - 1];
        run.active_length = static_cast<int16_t>(d);
        reset_for_day(lean, ready, f);
        execute_pass(lean, f);
    }
    prefix_end();
    run.quote_count = n;
    pt_total();
}
