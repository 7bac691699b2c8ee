// The lean execution: the facts of the compiled program, found once per
// compile; the runs of instructions it performs in one step; and the loop
// over them.
#include "fast/lean.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "pmachine/predefined.h"

namespace {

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

Facts facts;
// The runs of the facts' program, each at its first instruction.
Fused runs[MAX_INSTRUCTIONS];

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
            g.served_assign = g.y && g.fixed && g.t != f.stamp.p && g.t != f.stamp.p1;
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
    runs[i] = g;
    return g.length;
}

}  // namespace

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
    if (x->token != NUM && std::strncmp(name, "_str", 4) != 0 && quote_column(name) < 0) return false;
    for (const Symbol* t : found_operands.operands)
        if (x == t) return false;
    return !std::binary_search(f.written.begin(), f.written.end(), x);
}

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

const Facts& program_facts()
{
    const ProgramStamp now{symtab.generation, symtab.top, pcode.count, predefined.p, predefined.p1};
    if (facts.stamp == now) return facts;
    facts = Facts{};
    std::fill(std::begin(runs), std::end(runs), Fused{});
    facts.stamp = now;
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

namespace {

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
    raise_pending_x87_fault();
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

}  // namespace

void execute_lean(const Facts& f)
{
    Counters k;
    const int64_t budget = pcode.instruction_budget;
    const int16_t count = pcode.count;
    while (k.pc < count) {
        const Instruction& in = pcode.code[k.pc];
        if (f.may_change_line[k.pc]) enter_line(in);
        const Fused& g = runs[k.pc];
        if (g.run && k.run + g.length <= budget) {
            if (g.names_result) prefix_settle();
            int16_t next = static_cast<int16_t>(k.pc + g.length);
            if (g.run(g, next)) {
                k.run += g.length;
                k.pc = next;
                continue;
            }
        }
        k.count(budget);
        k.pc = lean_step(in, f.ops[k.pc], f.names_result[k.pc], k.pc);
    }
}

bool lean_execution()
{
    return !tracing() && !engine_options.literal_profit_test;
}
