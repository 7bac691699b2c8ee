// The profit test's days of a trading rule, taken from the program's shape
// (see rule_days.h).
//
// The plan is made once per compile from the instructions.  Every statement
// the test pass executes must be one of
//   x : array;                         ARRAY x, each x declared once
//   x := f(fixed arguments);           PUSH slot; PUSH a1 .. an; CALL f, n; ASSIGN x
//                                      (x assigned nowhere else: a declared array, or
//                                      a variable that takes the last element)
//   plot ...;                          PUSH plot_phase; JIF L: skipped in the test pass
//   if end_phase then ...;             PUSH end_phase; JIF L: skipped before the last day
//   y := e;                            e; ASSIGN y (e without calls, y a variable
//                                      assigned nowhere else)
//   buy | sell | stop long | stop short when e;
//                                      e; JIF L; PUSH slot; CALL pt_..., 0; POP
// where e is made of numbers, the quote arrays, the assigned arrays and
// variables (after their assignment), constant whole subscripts of the
// arrays, quote_count, quote_range, the phases, calls of built-ins of a
// single value with fixed arguments (pt_price, hhv(h, 15) ...), the
// arithmetic, comparison and logical operators and negation.  Then nothing
// a test day does but the rules' actions is seen before the last day, and
// each expression's value is a function of the day: the assigned array's
// elements are its stored result's, a variable's value is its expression's,
// the others are the quotes' or constant.  A variable's statement is kept
// in its place among the rules, without an action, so that a fault in it
// is met on its day at its turn.
//
// A condition without calls is computed for all the days at once, with the
// float operations the instructions make, four days at a time.  One whose
// only call is pt_price, which gives the same until an action changes what
// it gives, is computed the same way for the days until then.  Those
// computations hold the floating-point traps (but where the operands'
// bounds show that no step can trap); a rule where a step raises a flag
// that traps, and a rule with other calls, is evaluated day by day in
// the instructions' order with the traps on, so that a fault ends kel as it
// would have, on its day and line.  Days on which no rule holds are passed
// over; each rule acts through its built-in as its CALL would.  The last
// day runs as written: its assignments copy what the days taken here left
// out of the declared arrays (their copy records say from where), and its
// served calls leave p owed what the literal days leave in it.
#include "fast/rule_days.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "fast/facts.h"
#include "fast/prefix.h"
#include "machine/errors.h"
#include "machine/machine.h"
#include "pmachine/builtins.h"
#include "pmachine/predefined.h"
#include "pmachine/stacks.h"
#include "pmachine/tokens.h"

namespace {

enum class Kind : uint8_t {
    NUMBER,     // a constant value
    ELEMENT,    // an element of a quote array or an assigned array
    DAY,        // quote_count, quote_range: the day's length
    CALL,       // a built-in with a single value and fixed arguments
    BINARY,     // t := a op b
    NEG,        // -a
};

// A value of a condition, in the instructions' order: operands come before
// the node that takes them.  Every value is kept as the real an operand
// gives (operand_real), which is what the next operator reads.
struct Node {
    Kind kind = Kind::NUMBER;
    Op op = Op::INVALID;          // BINARY
    bool integer = false;         // NEG keeps its operand's type
    int16_t a = -1, b = -1;       // BINARY a, b; NEG a
    int16_t line = 0;             // the instruction's line, for a fault's report
    float number = 0;             // NUMBER
    const Symbol* array = nullptr;   // ELEMENT: a quote array, or the declared array
    int16_t assignment = -1;      // ELEMENT of an assigned array: its assignment
    int32_t subscript = 0;        // ELEMENT: 0 the last, -1 the one before, k > 0 the k-th
    const Builtin* row = nullptr; // CALL: the built-in, its function symbol, installed row and arguments
    Symbol* function = nullptr;
    int16_t installed = -1;
    int16_t arguments = 0;
    Symbol* argument[3] = {};
};

// A buy, sell or stop rule: its condition's nodes and its action.
struct Rule {
    int16_t first = 0, root = 0;   // nodes[first .. root], the root last
    bool calls = false;            // evaluated day by day
    const Builtin* action = nullptr;
    int16_t jif_line = 0;   // the line of its test of the condition
    int16_t action_line = 0;
};

struct Assignment {
    int16_t call = 0;   // the CALL's index: the prefix evaluation's site
    Symbol* x = nullptr;
    bool single = false;   // x is not a declared array: it takes the last element
};

// A variable assigned an expression without calls: a statement whose
// nodes, nodes[first .. root], a later read of the variable repeats.
struct Variable {
    const Symbol* x = nullptr;
    int16_t first = 0, root = 0;
};

struct Plan {
    ProgramStamp stamp;
    bool usable = false;
    std::vector<Node> nodes;
    std::vector<Rule> rules;   // the rules and the variables' statements, in order
    std::vector<Assignment> assignments;
    std::vector<Variable> variables;
    int32_t first_day = 2;   // from this day on every subscript is in range
    int16_t last_line = 0;   // the line a day ends on
};
Plan plan;

bool is_temp(const Symbol* x)
{
    for (const Symbol* t : found_operands.operands)
        if (x == t) return true;
    return false;
}

bool predefined_named(const Symbol* x, const char* name)
{
    return x->level <= 1 && std::strcmp(x->name(), name) == 0;
}

bool written(const Facts& f, const Symbol* x)
{
    return std::binary_search(f.written.begin(), f.written.end(), x);
}

bool is_quote_array(const Facts& f, const Symbol* x)
{
    return x->level <= 1 && quote_column(x->name()) >= 0 && unchanging(f, x);
}

// Builds the plan of the compiled program; false where its shape is not
// the one above.
class Builder {
public:
    explicit Builder(const Facts& f) : f_(f) {}

    bool build()
    {
        const int16_t count = pcode.count;
        if (!operands_known() || !predefined.plot_phase) return false;
        int i = 0;
        while (i < count) {
            const Instruction& in = pcode.code[i];
            const int end = statement_end(i);
            if (in.op == ARRAY && end == i + 1) {
                if (!declare(in.first)) return false;
                i = end;
            } else if (in.op == PUSH && in.first &&
                       (in.first == predefined.plot_phase || predefined_named(in.first, "end_phase")) &&
                       i + 1 < count && pcode.code[i + 1].op == JIF) {
                // Skipped in the test pass (plot_phase is 0 there), and on
                // every day taken (never the last: end_phase is 0): nothing
                // in it runs, whatever it holds.
                const int16_t to = label(pcode.code[i + 1]);
                if (to <= i + 1 || to > count || written(f_, in.first)) return false;
                i = to;
            } else if (assignment(i, end) || rule(i, end) || expression(i, end)) {
                i = end;
            } else {
                return false;
            }
            plan_.last_line = pcode.code[i - 1].line;
        }
        return !plan_.rules.empty() && plan_.nodes.size() < 256;
    }

    Plan take() { return std::move(plan_); }

private:
    // A held operand: its node and the symbol the stack holds it in.
    struct Held {
        int16_t node;
        const Symbol* symbol;
    };

    int statement_end(int i) const
    {
        int j = i;
        while (j < pcode.count && pcode.code[j].statement == pcode.code[i].statement) ++j;
        return j;
    }

    static int16_t label(const Instruction& in)
    {
        return in.number >= 0 && in.number < MAX_LABELS ? pcode.labels[in.number] : int16_t{-1};
    }

    bool declare(Symbol* x)
    {
        if (!x || x->level > 1 || x == predefined.p || x == predefined.p1 || is_temp(x)) return false;
        if (std::find(declared_.begin(), declared_.end(), x) != declared_.end()) return false;
        declared_.push_back(x);
        return true;
    }

    // PUSH slot; PUSH a1 .. an; CALL f, n; ASSIGN x over [i, end).
    bool assignment(int i, int end)
    {
        const Instruction* code = pcode.code;
        const int args = end - i - 3;
        if (args < 0 || args > 3 || code[i].op != PUSH || code[end - 2].op != CALL || code[end - 1].op != ASSIGN)
            return false;
        const Symbol* slot = code[i].first;
        if (!slot || !is_temp(slot) || code[end - 2].number != args) return false;
        for (int k = 1; k <= args; ++k)
            if (code[i + k].op != PUSH || !unchanging(f_, code[i + k].first)) return false;
        const Symbol* function = code[end - 2].first;
        Symbol* x = code[end - 1].first;
        if (!function || function->type != FUNCTION || written(f_, function)) return false;
        const bool single = std::find(declared_.begin(), declared_.end(), x) == declared_.end();
        if (!x || (single && !user_variable(x))) return false;
        if (assigned(x) || variable(x)) return false;
        plan_.assignments.push_back({static_cast<int16_t>(end - 2), x, single});
        return true;
    }

    // e; ASSIGN x over [i, end), e without calls and x a variable of the
    // script's own assigned nowhere else: a statement without action, so
    // that a fault in e is met on its day at its turn.
    bool expression(int i, int end)
    {
        const Instruction& last = pcode.code[end - 1];
        Symbol* x = last.first;
        if (end - 1 <= i || last.op != ASSIGN || !x || !user_variable(x) || assigned(x) || variable(x) ||
            std::find(declared_.begin(), declared_.end(), x) != declared_.end())
            return false;
        Rule r;
        if (!condition(i, end - 1, r) || r.calls) return false;
        plan_.rules.push_back(r);
        plan_.variables.push_back({x, r.first, r.root});
        return true;
    }

    // A variable of the script's own (not predefined, not the compiler's):
    // one that a served call's assignment may leave the last element in.
    bool user_variable(const Symbol* x) const
    {
        if (x->level > 1 || x->type == FUNCTION || x->token == NUM || is_temp(x) || is_predefined_name(x->name()))
            return false;
        return std::strncmp(x->name(), "_", 1) != 0;
    }

    // e; JIF L; PUSH slot; CALL action, 0; POP over [i, end), L = end.
    bool rule(int i, int end)
    {
        const Instruction* code = pcode.code;
        const int jif = end - 4;
        if (jif <= i || code[jif].op != JIF || label(code[jif]) != end || code[jif + 1].op != PUSH ||
            !code[jif + 1].first || !is_temp(code[jif + 1].first) || code[jif + 2].op != CALL ||
            code[jif + 2].number != 0 || code[end - 1].op != POP)
            return false;
        const Symbol* action = code[jif + 2].first;
        const Builtin* row = plain_builtin(action);
        if (!row || written(f_, action)) return false;
        Rule r;
        r.action = row;
        r.jif_line = code[jif].line;
        r.action_line = code[jif + 2].line;
        if (!condition(i, jif, r)) return false;
        plan_.rules.push_back(r);
        return true;
    }

    // The nodes of the value that [i, end) leaves on the stack, into r.
    bool condition(int i, int end, Rule& r)
    {
        r.first = static_cast<int16_t>(plan_.nodes.size());
        stack_.clear();
        for (int j = i; j < end;) {
            const int taken = operand_or_operator(j, end, r);
            if (taken == 0) return false;
            j += taken;
        }
        if (stack_.size() != 1 || stack_[0].node != static_cast<int16_t>(plan_.nodes.size() - 1)) return false;
        r.root = stack_[0].node;
        return true;
    }

    const Variable* variable(const Symbol* x) const
    {
        for (const Variable& v : plan_.variables)
            if (v.x == x) return &v;
        return nullptr;
    }

    // A read of a variable: its statement's nodes again; the root's index.
    int16_t repeat(const Variable& v)
    {
        const int16_t shift = static_cast<int16_t>(plan_.nodes.size() - v.first);
        for (int16_t k = v.first; k <= v.root; ++k) {
            Node n = plan_.nodes[k];
            if (n.a >= 0) n.a = static_cast<int16_t>(n.a + shift);
            if (n.b >= 0) n.b = static_cast<int16_t>(n.b + shift);
            add(n);
        }
        return static_cast<int16_t>(v.root + shift);
    }

    int16_t add(const Node& n)
    {
        plan_.nodes.push_back(n);
        return static_cast<int16_t>(plan_.nodes.size() - 1);
    }

    // Whether x is still needed on the stack: writing it would change an
    // operand not yet taken.
    bool held(const Symbol* x) const
    {
        for (const Held& h : stack_)
            if (h.symbol == x) return true;
        return false;
    }

    // The node of an element of `array` (subscript k), or -1.
    // `indexed`: read by INDEX (a single value has no elements to index).
    int16_t element(const Symbol* array, int32_t k, int16_t line, bool indexed)
    {
        Node n;
        n.kind = Kind::ELEMENT;
        n.array = array;
        n.subscript = k;
        n.line = line;
        if (!is_quote_array(f_, array)) {
            for (size_t a = 0; a < plan_.assignments.size(); ++a)
                if (plan_.assignments[a].x == array) n.assignment = static_cast<int16_t>(a);
            if (n.assignment < 0 || (indexed && plan_.assignments[n.assignment].single)) return -1;
        }
        // Day d reads element d - 1 + k (k <= 0) or k - 1 (k > 0).
        plan_.first_day = std::max(plan_.first_day, k > 0 ? k : 1 - k);
        return add(n);
    }

    // A pushed operand that is not an element: a number, the day's length,
    // a phase; -1 for anything else.
    int16_t single(const Symbol* x, int16_t line)
    {
        Node n;
        n.line = line;
        if (x->token == NUM && unchanging(f_, x) && (x->type == TYPE_INTEGER || x->type == TYPE_REAL)) {
            n.number = operand_real(x);
            n.integer = x->type == TYPE_INTEGER;
            return add(n);
        }
        if (written(f_, x) || x->type != TYPE_INTEGER) return -1;
        n.integer = true;
        if (predefined_named(x, "quote_count") || predefined_named(x, "quote_range")) {
            n.kind = Kind::DAY;
            return add(n);
        }
        // A day the rules take is a test day, never the last.
        if (predefined_named(x, "test_phase")) n.number = 1;
        else if (!predefined_named(x, "plot_phase") && !predefined_named(x, "end_phase")) return -1;
        return add(n);
    }

    // The operand or operator at j (before the JIF at `jif`): the number of
    // instructions it takes, 0 where it is not one the plan can take.
    int operand_or_operator(int j, int jif, Rule& r)
    {
        const Instruction* code = pcode.code;
        const Instruction& in = code[j];
        const int16_t line = in.line;
        auto next_is = [&](int k, int16_t op) { return j + k < jif && code[j + k].op == op; };
        if (in.op == PUSH && in.first) {
            Symbol* x = in.first;
            int args = 0;
            while (args < 3 && next_is(1 + args, PUSH) && unchanging(f_, code[j + 1 + args].first)) ++args;
            if (next_is(1 + args, CALL) && code[j + 1 + args].number == args) {
                Symbol* f = code[j + 1 + args].first;
                const int16_t installed = builtin_row(f);
                const Builtin* row = installed_row(installed);
                if (!row || (args == 0 && row != plain_builtin(f)) || row->arity != args ||
                    row->result == RESULT_ARRAY || row->reads_p1 || !is_temp(x) || held(x) || written(f_, f))
                    return 0;
                Node n;
                n.kind = Kind::CALL;
                n.row = row;
                n.function = f;
                n.installed = installed;
                n.arguments = static_cast<int16_t>(args);
                for (int k = 0; k < args; ++k) n.argument[k] = code[j + 1 + k].first;
                n.integer = row->result != RESULT_REAL;
                n.line = code[j + 1 + args].line;
                stack_.push_back({add(n), x});
                r.calls = true;
                return 2 + args;
            }
            if (next_is(1, INDEX)) {
                int32_t k = 0;
                const Symbol* t = code[j + 1].first;
                const Symbol* a = code[j + 1].second;
                if (!t || !a || !is_temp(t) || held(t) || !constant_subscript(f_, x, k)) return 0;
                const int16_t node = element(a, k, code[j + 1].line, true);
                if (node < 0) return 0;
                stack_.push_back({node, t});
                return 2;
            }
            const Variable* v = variable(x);
            const int16_t node = v ? repeat(*v)
                                 : is_quote_array(f_, x) || assigned(x) ? element(x, 0, line, false)
                                                                        : single(x, line);
            if (node < 0) return 0;
            stack_.push_back({node, x});
            return 1;
        }
        // ASSIGN u; ASSIGN t; op t,u; PUSH t
        if (in.op == ASSIGN && j + 3 < jif && code[j + 1].op == ASSIGN && code[j + 3].op == PUSH) {
            const Symbol* u = in.first;
            const Symbol* t = code[j + 1].first;
            const Instruction& op = code[j + 2];
            const Op dense_op = dense(op.op);
            if (!u || !t || u == t || !is_temp(u) || !is_temp(t) || !is_binary(dense_op) || op.first != t ||
                op.second != u || code[j + 3].first != t || stack_.size() < 2)
                return 0;
            const Held b = stack_.back();
            stack_.pop_back();
            if (held(u)) return 0;
            const Held a = stack_.back();
            stack_.pop_back();
            if (held(t)) return 0;
            Node n;
            n.kind = Kind::BINARY;
            n.op = dense_op;
            n.a = a.node;
            n.b = b.node;
            n.line = op.line;
            stack_.push_back({add(n), t});
            return 4;
        }
        // ASSIGN t; PUSH t; NEG
        if (in.op == ASSIGN && j + 2 < jif && code[j + 1].op == PUSH && code[j + 2].op == NEG) {
            const Symbol* t = in.first;
            if (!t || !is_temp(t) || code[j + 1].first != t || stack_.empty()) return 0;
            const Held a = stack_.back();
            stack_.pop_back();
            if (held(t)) return 0;
            Node n;
            n.kind = Kind::NEG;
            n.a = a.node;
            n.integer = integer_result(plan_.nodes[a.node]);
            n.line = code[j + 2].line;
            stack_.push_back({add(n), t});
            return 3;
        }
        return 0;
    }

    // Whether a node's value is an integer's: comparisons and logic give
    // integers, arithmetic and elements reals.
    static bool integer_result(const Node& n)
    {
        if (n.kind == Kind::BINARY) return n.op >= Op::LT;
        return n.integer;
    }

    bool assigned(const Symbol* x) const
    {
        for (const Assignment& a : plan_.assignments)
            if (a.x == x) return true;
        return false;
    }

    const Facts& f_;
    Plan plan_;
    std::vector<Symbol*> declared_;
    std::vector<Held> stack_;
};

const Plan& plan_of(const Facts& f)
{
    if (plan.stamp == f.stamp) return plan;
    Builder builder(f);
    const bool usable = builder.build();
    plan = usable ? builder.take() : Plan{};
    plan.usable = usable;
    plan.stamp = f.stamp;
    return plan;
}

// What `numeric` gives t for a op b, as the real an operand of it reads.
[[gnu::always_inline]] inline float apply(Op op, float a, float b)
{
    Symbol t{};
    numeric(op, &t, a, b);
    return t.type == INTEGER ? static_cast<float>(t.value.i) : t.value.r;
}

// The same for four days at once.  The comparisons that signal an
// unordered operand (<, >, <=, >=) use the signalling predicates, = and <>
// and the logical operators the quiet ones, as the scalar operators do.
template <Op OP>
[[gnu::always_inline]] inline __m128 apply4(__m128 a, __m128 b)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps();
    switch (OP) {
    case Op::MUL: return _mm_mul_ps(a, b);
    case Op::ADD: return _mm_add_ps(a, b);
    case Op::SUB: return _mm_sub_ps(a, b);
    case Op::DIV: return _mm_div_ps(a, b);
    case Op::LT: return _mm_and_ps(_mm_cmplt_ps(a, b), one);
    case Op::GT: return _mm_and_ps(_mm_cmpgt_ps(a, b), one);
    case Op::LE_: return _mm_and_ps(_mm_cmple_ps(a, b), one);
    case Op::GE_: return _mm_and_ps(_mm_cmpge_ps(a, b), one);
    case Op::EQ: return _mm_and_ps(_mm_cmpeq_ps(a, b), one);
    case Op::NE_: return _mm_and_ps(_mm_cmpneq_ps(a, b), one);
    case Op::OR_: return _mm_and_ps(_mm_or_ps(_mm_cmpneq_ps(a, zero), _mm_cmpneq_ps(b, zero)), one);
    case Op::AND_: return _mm_and_ps(_mm_and_ps(_mm_cmpneq_ps(a, zero), _mm_cmpneq_ps(b, zero)), one);
    default: return zero;
    }
}

// NEG of a value: an integer's is truncated back to an integer.
inline float negated(const Node& n, float v)
{
    return n.integer ? static_cast<float>(real_to_int(-v)) : -v;
}

// How a rule's condition is found for a day.
enum class Way : uint8_t {
    COLUMN,   // no calls: computed for all the days at once
    PRICED,   // pt_price its only call: computed for the days until the next action
    DAILY,    // other calls: evaluated day by day
};

// Whether a rule holds, for the days [from, from + count).
struct Holds {
    int32_t from = 0, count = 0;
    std::vector<uint64_t> bits;
    bool on(int32_t d) const
    {
        const int32_t j = d - from;
        return (bits[static_cast<size_t>(j) >> 6] >> (j & 63)) & 1;
    }
    bool covers(int32_t d) const { return d >= from && d < from + count; }
    // Days d .. d + 63 (d covered), one bit each; 0 past the last.
    uint64_t word_at(int32_t d) const
    {
        const int32_t j = d - from;
        const size_t w = static_cast<size_t>(j) >> 6;
        const int shift = j & 63;
        uint64_t word = bits[w] >> shift;
        if (shift != 0 && w + 1 < bits.size()) word |= bits[w + 1] << (64 - shift);
        return word;
    }
};

// A priced rule's days are computed a few at a time, as many again each
// time all were used: an action may change pt_price, after which they are
// computed again, from the fewest.  The days of the price before are kept:
// a price met again (a position closed, pt_price 0 again) takes them back,
// and is computed over all the days left when they run out.
constexpr int32_t PRICED_DAYS_FIRST = 32;
constexpr int32_t PRICED_DAYS_MOST = 512;

// A node's values over the days being computed: one for all of them, or
// a column of them.
struct Values {
    const float* column;   // nullptr: `scalar` every day
    float scalar;
};

// One security's days: each rule's way and whether it holds, each
// assignment's stored result, and the nodes' values: those that depend on
// no call over all the days, the others over a priced rule's days.
struct Days {
    int32_t first = 0;
    std::vector<Way> way;
    std::vector<int16_t> priced_calls;   // pt_price calls in a priced rule
    std::vector<int32_t> priced_days;    // the days its next computation takes
    std::vector<uint32_t> priced_at;     // the price (its bits) its days were computed with
    std::vector<Holds> holds;
    std::vector<Holds> before;           // a priced rule's days of the price before
    std::vector<uint32_t> before_at;
    std::vector<uint8_t> recurring;      // its days are of a price met again
    std::vector<const float*> elements;
    std::vector<uint8_t> dynamic;        // the node depends on a call
    std::vector<Values> fixed;           // the others' values from the first day
    int32_t count = 0;                   // the days of their columns
    std::vector<double> largest;         // a fixed column's largest size, found when first asked;
                                         // -1 not yet, infinity where one is not finite
    std::vector<std::vector<float>> storage, window;
};
Days days;

// The element a day of length d reads.
inline const float* element_of(const Node& n, int32_t d)
{
    const float* e = n.assignment >= 0 ? days.elements[n.assignment] : element_pointer(n.array->value.ref);
    return e + (n.subscript > 0 ? n.subscript - 1 : d - 1 + n.subscript);
}

bool is_price(const Node& n)
{
    return n.kind == Kind::CALL && n.arguments == 0 && n.row->handler.none == trading_calls.price;
}

template <Op OP, bool A_ONE, bool B_ONE>
void binary_column(float* out, Values a, Values b, int32_t count)
{
    const __m128 a4 = _mm_set1_ps(a.scalar), b4 = _mm_set1_ps(b.scalar);
    int32_t j = 0;
    for (; j + 4 <= count; j += 4)
        _mm_storeu_ps(out + j, apply4<OP>(A_ONE ? a4 : _mm_loadu_ps(a.column + j),
                                          B_ONE ? b4 : _mm_loadu_ps(b.column + j)));
    for (; j < count; ++j) out[j] = apply(OP, A_ONE ? a.scalar : a.column[j], B_ONE ? b.scalar : b.column[j]);
}

template <Op OP>
void binary_column(float* out, Values a, Values b, int32_t count)
{
    if (!a.column) return binary_column<OP, true, false>(out, a, b, count);
    if (!b.column) return binary_column<OP, false, true>(out, a, b, count);
    binary_column<OP, false, false>(out, a, b, count);
}

// A binary node's column (at least one operand a column): the loops keep
// the operator out of the day's step.
void binary_column(Op op, float* out, Values a, Values b, int32_t count)
{
    switch (op) {
    case Op::MUL: return binary_column<Op::MUL>(out, a, b, count);
    case Op::ADD: return binary_column<Op::ADD>(out, a, b, count);
    case Op::SUB: return binary_column<Op::SUB>(out, a, b, count);
    case Op::DIV: return binary_column<Op::DIV>(out, a, b, count);
    case Op::LT: return binary_column<Op::LT>(out, a, b, count);
    case Op::GT: return binary_column<Op::GT>(out, a, b, count);
    case Op::LE_: return binary_column<Op::LE_>(out, a, b, count);
    case Op::GE_: return binary_column<Op::GE_>(out, a, b, count);
    case Op::EQ: return binary_column<Op::EQ>(out, a, b, count);
    case Op::NE_: return binary_column<Op::NE_>(out, a, b, count);
    case Op::OR_: return binary_column<Op::OR_>(out, a, b, count);
    case Op::AND_: return binary_column<Op::AND_>(out, a, b, count);
    default: return;
    }
}

// Which of a rule's nodes a computation takes.
enum class Part : uint8_t {
    ALL,       // a rule without calls, over all the days
    FIXED,     // a priced rule's nodes that depend on no call, over all the days
    PRICED,    // the others, over a priced rule's days, pt_price standing for `price`
};

// The computations of many days at once run with the floating-point traps
// held (all masked, flags clear): they are SSE operations only, so the SSE
// control word alone holds them, and it is put back as it was when the
// computation ends, also when an error unwinds it.  Everything else (the
// built-ins' calls, the days evaluated one by one) runs with the traps on,
// as the script's instructions do, and changes no control word: a change
// of it waits for every operation before it.

// The flags of the traps kel runs scripts with: invalid, zero divide, overflow.
constexpr unsigned TRAPPING_FLAGS = 0x0du;

// Nothing stored moves across it, nor across a change of the control word.
inline void barrier()
{
    asm volatile("" ::: "memory");
}

inline void set_control(unsigned word)
{
    barrier();
    _mm_setcsr(word);
    barrier();
}

struct HeldTraps {
    unsigned kept = _mm_getcsr();
    HeldTraps() { set_control((kept | 0x1f80u) & ~0x3fu); }
    ~HeldTraps() { set_control(kept); }
    // Whether a step since the hold raised a flag that traps.
    static bool raised()
    {
        barrier();   // every step stored before the flags are read
        return (_mm_getcsr() & TRAPPING_FLAGS) != 0;
    }
};

// What a priced rule's computation is known to give at a node: a single
// value, or a column of values each finite and at most `most` in size.
struct Bound {
    bool column;
    float value;
    double most;
};

// Below this no operation of two operands can overflow (a float's largest
// is about 3.4e38): a margin over the double's rounding of the bound.
constexpr double SAFE_SIZE = 1e38;

// The bound of fixed node k's values: false where one is not finite.
bool fixed_bound(int16_t k, Bound& b)
{
    const Values& v = days.fixed[k];
    if (!v.column) {
        b = {false, v.scalar, std::fabs(static_cast<double>(v.scalar))};
        return std::isfinite(v.scalar);
    }
    double& largest = days.largest[k];
    if (largest < 0) {
        // The sizes' bits, compared as integers (no operation that traps),
        // four at a time.
        const __m128i size_bits = _mm_set1_epi32(0x7fffffff);
        __m128i most4 = _mm_setzero_si128();
        int32_t j = 0;
        for (; j + 4 <= days.count; j += 4) {
            const __m128i x = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v.column + j)), size_bits);
            const __m128i larger = _mm_cmpgt_epi32(x, most4);
            most4 = _mm_or_si128(_mm_and_si128(larger, x), _mm_andnot_si128(larger, most4));
        }
        uint32_t lanes[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), most4);
        uint32_t most = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
        for (; j < days.count; ++j) {
            uint32_t bits;
            std::memcpy(&bits, v.column + j, sizeof bits);
            most = std::max(most, bits & 0x7fffffffu);
        }
        float size;
        std::memcpy(&size, &most, sizeof size);
        largest = most >= 0x7f800000u ? INFINITY : static_cast<double>(size);
    }
    b = {true, 0.0f, largest};
    return std::isfinite(largest);
}

// Whether the dynamic nodes of priced rule r, pt_price standing for
// `price`, raise no flag that traps on any day, from the operands' bounds:
// every value finite, no size past SAFE_SIZE, no division by a column or
// by zero.  The single values on the way are computed, with the traps on,
// each only once it is known not to trap.
bool fault_free(const Plan& p, const Rule& r, float price)
{
    Bound b[256];
    for (int16_t k = r.first; k <= r.root; ++k) {
        const Node& n = p.nodes[k];
        if (!days.dynamic[k]) {
            if (!fixed_bound(k, b[k])) return false;
            continue;
        }
        if (n.kind == Kind::CALL) {
            if (!std::isfinite(price)) return false;
            b[k] = {false, price, std::fabs(static_cast<double>(price))};
            continue;
        }
        const Bound x = b[n.a];
        if (n.kind == Kind::NEG) {
            b[k] = x;
            if (!x.column) b[k].value = negated(n, x.value);
            continue;
        }
        const Bound y = b[n.b];
        Bound& t = b[k];
        t.column = x.column || y.column;
        switch (n.op) {
        case Op::MUL: t.most = x.most * y.most; break;
        case Op::ADD:
        case Op::SUB: t.most = x.most + y.most; break;
        case Op::DIV:
            if (y.column || y.value == 0.0f) return false;
            t.most = x.most / y.most;
            break;
        default: t.most = 1.0; break;   // comparisons and logic: 0 or 1
        }
        if (!(t.most <= SAFE_SIZE)) return false;
        t.value = t.column ? 0.0f : apply(n.op, x.value, y.value);
    }
    return true;
}

// Computes rule ri's nodes of `part` over the days [from, from + count),
// and (but for FIXED) whether it holds on them, with the traps held unless
// no step can raise a flag that traps (fault_free); false when a step
// raised one (the comparisons that trap on an unordered operand use the
// signalling predicates).
bool compute(const Plan& p, size_t ri, Part part, int32_t from, int32_t count, float price)
{
    const Rule& r = p.rules[ri];
    std::optional<HeldTraps> held;
    if (part != Part::PRICED || !fault_free(p, r, price)) held.emplace();
    Values v[256];   // only the rule's nodes are written, and read after
    for (int16_t k = r.first; k <= r.root; ++k) {
        const Node& n = p.nodes[k];
        if (part != Part::ALL && (part == Part::PRICED) != (days.dynamic[k] != 0)) {
            if (part == Part::PRICED) {   // a fixed node's values from `from` on
                v[k] = days.fixed[k];
                if (v[k].column) v[k].column += from - days.first;
            }
            continue;
        }
        v[k] = Values{nullptr, 0.0f};
        std::vector<float>& store = part == Part::PRICED ? days.window[k] : days.storage[k];
        if (store.size() < static_cast<size_t>(count)) store.resize(static_cast<size_t>(count));
        switch (n.kind) {
        case Kind::NUMBER: v[k].scalar = n.number; break;
        case Kind::CALL: v[k].scalar = price; break;
        case Kind::ELEMENT:
            if (n.subscript > 0) v[k].scalar = *element_of(n, from);
            else v[k].column = element_of(n, from);   // one element further each day
            break;
        case Kind::DAY:
            for (int32_t j = 0; j < count; ++j) store[j] = static_cast<float>(from + j);
            v[k].column = store.data();
            break;
        case Kind::NEG:
            if (!v[n.a].column) {
                v[k].scalar = negated(n, v[n.a].scalar);
                break;
            }
            for (int32_t j = 0; j < count; ++j) store[j] = negated(n, v[n.a].column[j]);
            v[k].column = store.data();
            break;
        case Kind::BINARY:
            if (!v[n.a].column && !v[n.b].column) {
                v[k].scalar = apply(n.op, v[n.a].scalar, v[n.b].scalar);
                break;
            }
            binary_column(n.op, store.data(), v[n.a], v[n.b], count);
            v[k].column = store.data();
            break;
        }
        if (part == Part::FIXED) days.fixed[k] = v[k];
    }
    if (part != Part::FIXED) {
        Holds& h = days.holds[ri];
        h.from = from;
        h.count = count;
        h.bits.assign(static_cast<size_t>(count + 63) / 64, 0);
        const Values root = v[r.root];
        if (!r.action) {
            // A variable's statement: it never acts.
        } else if (!root.column) {
            if (!(root.scalar == 0.0f))
                for (int32_t j = 0; j < count; ++j) h.bits[static_cast<size_t>(j) >> 6] |= uint64_t{1} << (j & 63);
        } else {
            for (int32_t w = 0; w * 64 < count; ++w) {
                uint64_t word = 0;
                const int32_t end = std::min(count, (w + 1) * 64);
                int32_t j = w * 64;
                for (; j + 4 <= end; j += 4) {
                    const __m128 nonzero = _mm_cmpneq_ps(_mm_loadu_ps(root.column + j), _mm_setzero_ps());
                    word |= uint64_t{static_cast<unsigned>(_mm_movemask_ps(nonzero))} << (j & 63);
                }
                for (; j < end; ++j)
                    if (!(root.column[j] == 0.0f)) word |= uint64_t{1} << (j & 63);
                h.bits[static_cast<size_t>(w)] = word;
            }
        }
    }
    return !held || !held->raised();
}

// The line of the operation about to run, stored before it runs, so that
// a fault in it reports that line: the operands pass through the barrier,
// so the operation cannot be moved before the store.
inline void at_line(int16_t line, float& a)
{
    error_state.line = line;
    asm volatile("" : "+x"(a) : : "memory");
}

inline void at_line(int16_t line, float& a, float& b)
{
    error_state.line = line;
    asm volatile("" : "+x"(a), "+x"(b) : : "memory");
}

// An operation's result, made before anything after it: a fault in it is
// not moved past the next line's store or the traps' end.
template <class T>
inline T made(T v)
{
    asm volatile("" : "+r"(v));
    return v;
}

inline float made(float v)
{
    asm volatile("" : "+x"(v));
    return v;
}

// A rule with calls on day d, in the instructions' order with the traps on:
// whether it holds.  A call is made as the plain call's run makes it.
bool holds_on(const Plan& p, const Rule& r, int32_t d)
{
    float value[256];
    for (int16_t k = r.first; k <= r.root; ++k) {
        const Node& n = p.nodes[k];
        switch (n.kind) {
        case Kind::NUMBER: value[k] = n.number; break;
        case Kind::ELEMENT: value[k] = *element_of(n, d); break;
        case Kind::DAY: value[k] = static_cast<float>(d); break;
        case Kind::CALL: {
            error_state.line = n.line;
            run.active_length = static_cast<int16_t>(d);
            ++prefix.literal;
            // A quote array is the day's quotes long, as the day binds it.
            for (int16_t i = 0; i < n.arguments; ++i)
                if (is_array(n.argument[i])) n.argument[i]->length = static_cast<int16_t>(d);
            const float v = invoke_builtin(n.function, n.installed, n.argument);
            value[k] = n.row->result == RESULT_REAL ? v : static_cast<float>(real_to_int(v));
            break;
        }
        case Kind::BINARY: {
            float a = value[n.a], b = value[n.b];
            at_line(n.line, a, b);
            value[k] = made(apply(n.op, a, b));
            break;
        }
        case Kind::NEG: {
            float a = value[n.a];
            at_line(n.line, a);
            value[k] = made(negated(n, a));
            break;
        }
        }
    }
    if (!r.action) return false;   // a variable's statement: its value is the rules'
    // The test itself traps on a signalling NaN (the raw floats of a
    // ChartPro file may hold one) and reports the JIF's line.
    float root = value[r.root];
    at_line(r.jif_line, root);
    return made(!(root == 0.0f));
}

// Each rule's way for this security, the rules without calls computed over
// [first, last] and the priced rules' fixed nodes.  A rule where a step
// would have trapped is evaluated day by day, so that its day reports it.
void prepare(const Plan& p, int32_t first, int32_t last)
{
    const size_t rules = p.rules.size();
    const size_t nodes = p.nodes.size();
    days.first = first;
    days.way.assign(rules, Way::COLUMN);
    days.priced_calls.assign(rules, 0);
    days.priced_days.assign(rules, PRICED_DAYS_FIRST);
    days.priced_at.assign(rules, 0);
    days.before.assign(rules, Holds{});
    days.before_at.assign(rules, 0);
    days.recurring.assign(rules, 0);
    days.holds.assign(rules, Holds{});
    days.dynamic.assign(nodes, 0);
    days.fixed.assign(nodes, Values{nullptr, 0.0f});
    days.count = last - first + 1;
    days.largest.assign(nodes, -1.0);
    days.storage.resize(nodes);
    days.window.resize(nodes);
    for (size_t k = 0; k < nodes; ++k) {
        const Node& n = p.nodes[k];
        days.dynamic[k] = n.kind == Kind::CALL || (n.a >= 0 && days.dynamic[n.a]) || (n.b >= 0 && days.dynamic[n.b]);
    }
    const int32_t count = last - first + 1;
    for (size_t ri = 0; ri < rules; ++ri) {
        const Rule& r = p.rules[ri];
        if (r.calls) {
            days.way[ri] = Way::PRICED;
            for (int16_t k = r.first; k <= r.root; ++k)
                if (p.nodes[k].kind == Kind::CALL) {
                    if (!is_price(p.nodes[k])) days.way[ri] = Way::DAILY;
                    ++days.priced_calls[ri];
                }
        }
        const Part part = days.way[ri] == Way::COLUMN ? Part::ALL : Part::FIXED;
        if (days.way[ri] != Way::DAILY && !compute(p, ri, part, first, count, 0.0f)) days.way[ri] = Way::DAILY;
    }
}

// What pt_price gives now, as its call in a condition gives it: it only
// reads the account, so reading it has no effect.
float price_now()
{
    const float v = trading_calls.price();
    raise_pending_x87_fault();
    return v;
}

// After a call that may change the account: the priced rules' days whose
// price it changed are computed again from the next one each needs.
void forget_priced()
{
    bool read = false;
    uint32_t now = 0;
    for (size_t ri = 0; ri < days.holds.size(); ++ri)
        if (days.way[ri] == Way::PRICED && days.holds[ri].count > 0) {
            if (!read) {
                const float v = price_now();
                std::memcpy(&now, &v, sizeof now);
                read = true;
            }
            if (now == days.priced_at[ri]) continue;
            // The days of the price left are kept; those of the price before
            // it come back when it is met again.
            std::swap(days.holds[ri], days.before[ri]);
            std::swap(days.priced_at[ri], days.before_at[ri]);
            days.recurring[ri] = days.holds[ri].count > 0 && days.priced_at[ri] == now;
            if (days.recurring[ri]) continue;
            days.holds[ri].count = 0;
            days.priced_days[ri] = PRICED_DAYS_FIRST;
        }
}

// Computes priced rule ri's days from d on, pt_price standing for what it
// gives now; false, the rule then evaluated day by day, where a step would
// have trapped.
bool rule_days_priced(const Plan& p, size_t ri, int32_t d, int32_t last)
{
    const Rule& r = p.rules[ri];
    const Builtin* price_row = nullptr;
    for (int16_t k = r.first; k <= r.root; ++k)
        if (p.nodes[k].kind == Kind::CALL) price_row = p.nodes[k].row;
    const float v = price_now();
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // A price met again whose days ran out: all the days left at once.
    const bool again = days.recurring[ri] && days.holds[ri].count > 0 && days.priced_at[ri] == bits;
    days.recurring[ri] = false;
    days.priced_at[ri] = bits;
    const float price = price_row->result == RESULT_REAL ? v : static_cast<float>(real_to_int(v));
    int32_t& next = days.priced_days[ri];
    if (days.holds[ri].count > 0) next = std::min(2 * next, PRICED_DAYS_MOST);   // all were used
    if (again) next = last - d + 1;
    if (compute(p, ri, Part::PRICED, d, std::min(next, last - d + 1), price)) return true;
    days.way[ri] = Way::DAILY;   // its own day reports the fault
    return false;
}

// Whether rule ri holds on day d (after the rules before it acted).
bool rule_holds(const Plan& p, size_t ri, int32_t d, int32_t last)
{
    const Rule& r = p.rules[ri];
    switch (days.way[ri]) {
    case Way::COLUMN: return days.holds[ri].on(d);
    case Way::PRICED:
        if (!days.holds[ri].covers(d) && !rule_days_priced(p, ri, d, last)) return holds_on(p, r, d);
        prefix.literal += days.priced_calls[ri];
        return days.holds[ri].on(d);
    case Way::DAILY: {
        const bool holds = holds_on(p, r, d);
        forget_priced();   // its calls may have changed the account
        return holds;
    }
    }
    return false;
}

// Day d: the rules in order, each acting where it holds; whether one acted.
bool take_day(const Plan& p, int32_t d, int32_t last)
{
    bool acted = false;
    run.quote_count = static_cast<int16_t>(d);
    run.active_length = static_cast<int16_t>(d);
    pcode.current_date = run.dates[d - 1];
    for (size_t ri = 0; ri < p.rules.size(); ++ri) {
        if (!rule_holds(p, ri, d, last) || !p.rules[ri].action) continue;
        const Rule& r = p.rules[ri];
        error_state.line = r.action_line;
        run.active_length = static_cast<int16_t>(d);
        ++prefix.literal;
        r.action->handler.none();
        raise_pending_x87_fault();
        forget_priced();
        acted = true;
    }
    return acted;
}

// The first day of [d, to] on which a rule holds (every rule's days
// computed over it), or to + 1.
int32_t next_holding(int32_t d, int32_t to)
{
    for (int32_t x = d; x <= to; x += 64) {
        uint64_t any = 0;
        for (const Holds& h : days.holds) any |= h.word_at(x);
        if (to - x < 63) any &= (uint64_t{1} << (to - x + 1)) - 1;
        if (any) return x + std::countr_zero(any);
    }
    return to + 1;
}

// The days [first, last].  Without rules evaluated day by day, the days on
// which no rule holds are passed over, counting the pt_price calls their
// conditions make.
void take_days(const Plan& p, int32_t first, int32_t last)
{
    bool open_due = true;   // the day after one that acted: its open may fill
    for (int32_t d = first; d <= last;) {
        if (open_due && trading_calls.open_day) {
            // What the day before decided fills at this day's open, before
            // the day's rules see the account (under next-open fills).
            run.quote_count = static_cast<int16_t>(d);
            run.active_length = static_cast<int16_t>(d);
            pcode.current_date = run.dates[d - 1];
            trading_calls.open_day(d);
            forget_priced();
        }
        open_due = false;
        int32_t to = last;
        int32_t priced_calls = 0;
        bool daily = false;
        for (size_t ri = 0; ri < p.rules.size() && !daily; ++ri) {
            if (days.way[ri] == Way::PRICED && !days.holds[ri].covers(d)) {
                // A day's first rule sees the account of the day before:
                // computing a later rule's days now is as good as at its turn
                // unless a rule before it acts, which forgets them.
                if (!rule_days_priced(p, ri, d, last)) daily = true;
            }
            if (days.way[ri] == Way::DAILY) daily = true;
            else if (days.way[ri] == Way::PRICED) {
                to = std::min(to, days.holds[ri].from + days.holds[ri].count - 1);
                priced_calls += days.priced_calls[ri];
            }
        }
        if (!daily) {
            const int32_t next = next_holding(d, to);
            prefix.literal += int64_t{priced_calls} * (next - d);
            d = next;
            if (d > to) continue;
        }
        open_due = take_day(p, d, last);
        ++d;
    }
}

}  // namespace

int32_t rule_days(const Facts& f, int32_t day, int32_t last, bool& keep_trying)
{
    // A day's first calls may have made the intermediate arrays' symbols:
    // the next day's reset finds the intermediate operands again.
    if (!operands_known()) return day;
    const Plan& p = plan_of(f);
    if (!p.usable || !prefix.active) {
        keep_trying = false;
        return day;
    }
    const int32_t first = day + 1;
    if (first > last || first < p.first_day) return day;
    // No day could reach the instruction budget: the days taken here count none.
    if (pcode.instructions_run + int64_t{pcode.count} * (last - day + 1) > pcode.instruction_budget) {
        keep_trying = false;
        return day;
    }
    days.elements.resize(p.assignments.size());
    for (const Variable& v : p.variables)
        if (is_array(v.x)) {   // a declared array's binding: not the plan's variable
            keep_trying = false;
            return day;
        }
    for (size_t a = 0; a < p.assignments.size(); ++a) {
        const Assignment& as = p.assignments[a];
        // A variable stays a single value, an array declared every day the
        // day's length: one declared in the plot pass only keeps its length.
        if (as.single == is_array(as.x)) {
            keep_trying = false;
            return day;
        }
        days.elements[a] = prefix_served(as.call, day);
        if (!days.elements[a]) return day;   // not served yet: maybe the next day
    }
    prepare(p, first, last);
    take_days(p, first, last);
    prefix.served += int64_t{last - day} * static_cast<int64_t>(p.assignments.size());
    prefix.rule_days += last - day;
    error_state.line = p.last_line;
    keep_trying = false;
    return last;
}
