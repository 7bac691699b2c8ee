// The built-in table: install_builtins enters the families' rows into the
// symbol table, call_builtin converts the arguments by signature and
// PUSHANS hands the result back; write, writeln and dump_array live here.
#include "pmachine/builtins.h"

#include <cstring>
#include <vector>

#include "machine/errors.h"
#include "machine/machine.h"
#include "machine/trace.h"
#include "pmachine/fast_paths.h"
#include "pmachine/predefined.h"
#include "pmachine/stacks.h"
#include "pmachine/tokens.h"

namespace {

// Declared ahead of their bodies because own_rows needs their addresses.
float write(int16_t n);
float writeln(int16_t n);
float dump_array(float* elements);

// For write and writeln the arity of -1 decides the call: call_builtin takes its count branch
// before any signature is looked at, so their SIG_NONE converts nothing.
constexpr Builtin own_rows[] = {
    row("dump_array", 1, RESULT_INTEGER, SIG_ELEMS, dump_array),
    row("write", -1, RESULT_INTEGER, SIG_NONE, write),
    row("writeln", -1, RESULT_INTEGER, SIG_NONE, writeln),
};

// The descriptor kept in the arena: ten bytes, as the symbol's value refers to.
struct Descriptor {
    // Taken from the size of `installed` at the time of entry, so it holds only until the next
    // install_builtins.
    uint16_t row;        // index into `installed`
    uint16_t unused;
    int16_t arity;
    int16_t result;
    int16_t signature;
};

// The installed rows, a descriptor's `row` indexing them.
struct Installed {
    // Pointers into the families' tables, not copies: a table must outlive every call made through
    // it.
    std::vector<const Builtin*> rows;
};
Installed installed;

}  // namespace

TradingCalls trading_calls;

namespace {

// The index is read before the row is appended, so the first row gets 0 and the descriptor names
// the slot that push_back fills at the end. An early exit between the two would leave a symbol
// pointing one past the last row.
void install_builtin(const Builtin& b)
{
    const int index = static_cast<int>(installed.rows.size());
    Symbol* s = new_symbol(b.name, static_cast<int16_t>(std::strlen(b.name)), ID);
    s->type = FUNCTION;
    uint32_t at = symbol_alloc(10);
    Descriptor d{static_cast<uint16_t>(index), 0, b.arity, b.result, b.signature};
    // The size 10 is five 16-bit fields without padding; a new field means changing it here, in
    // the allocation and in descriptor_of.
    std::memcpy(symtab.heap + at, &d, 10);
    s->value.ref = at;
    installed.rows.push_back(&b);
}

}  // namespace

const char* builtin_name(int16_t row)
{
    const Builtin* b = installed_row(row);
    return b ? b->name : nullptr;
}

namespace {

// Reads value.ref unchecked, so a caller must first have seen that f's type is FUNCTION. Copying
// the bytes out asks no alignment of the arena offset.
Descriptor descriptor_of(const Symbol* f)
{
    Descriptor d{};
    std::memcpy(&d, symtab.heap + f->value.ref, 10);
    return d;
}

// ---- argument conversions; a wrong kind is never read through ----

float* elements_of(const Symbol* f, const Symbol* a, int position)
{
    if (operand_kind(a) != OperandKind::ARRAY) script_errorf("%s needs an array as argument %d", f->name(), position);
    return operand_elements(a);
}

// The cast only carries the text through the handler's float* parameter; a handler of a takes_text
// row has to turn it back into characters and must not write to it.
float* text_of(const Symbol* f, const Symbol* a, int position)
{
    if (operand_kind(a) != OperandKind::STRING) script_errorf("%s needs a string as argument %d", f->name(), position);
    return reinterpret_cast<float*>(const_cast<char*>(operand_text(a)));
}

int16_t letter_of(const Symbol* f, const Symbol* a, int position)
{
    if (operand_kind(a) != OperandKind::STRING) script_errorf("%s needs a letter as argument %d", f->name(), position);
    // Going through signed char gives the same number whether plain char is signed or not: byte
    // 0xE9 arrives as -23, not 233.
    return static_cast<signed char>(operand_text(a)[0]);
}

// `last_only`: the result's last element alone is the call's (its value
// alone is read): the intermediate array gets only it.
void pushans(float value, int16_t result, const float* from, bool last_only = false)
{
    // One operand below the arguments is consumed for the result. A real or integer result
    // overwrites that symbol and pushes it back; an array result drops it and pushes a temporary
    // array instead.
    Symbol* s = pop_operand();
    if (result == RESULT_ARRAY) {
        Symbol* a = get_temp_array();
        float* to = operand_elements(a);
        if (tracing()) trace("PUSHANS array %s %p\n", a->name(), static_cast<void*>(to));
        // With a length of 250 only element 249 is written, so nothing may read the others of this
        // temporary.
        if (to && from && last_only && a->length >= 1) to[a->length - 1] = from[a->length - 1];
        else if (to && from) std::memcpy(to, from, static_cast<size_t>(a->length) * sizeof(float));
        push_operand(a);
    } else if (result == RESULT_REAL) {
        s->value.r = value;
        s->type = REAL;
        if (tracing()) trace("PUSHANS REAL %s %f \n", s->name(), static_cast<double>(value));
        push_operand(s);
    } else {
        s->value.i = real_to_int(value);
        s->type = INTEGER;
        if (tracing()) trace("PUSHANS INTEGER %s %d\n", s->name(), s->value.i);
        push_operand(s);
    }
}

// ---- write, writeln, dump_array ----

float write(int16_t n)
{
    // Checked before the first pop, since items has room for 40; writeln relies on this check too.
    if (n > 40) script_error("Too many parameters for function WRITE\n");
    Symbol* items[40];
    // The last argument is on top of the stack, so filling from the end restores the order of the
    // script.
    for (int i = n - 1; i >= 0; --i) items[i] = pop_operand();
    for (int i = 0; i < n; ++i) {
        const Symbol* x = items[i];
        switch (operand_kind(x)) {
        case OperandKind::INTEGER: print_run("%5d", static_cast<int>(x->value.i)); break;
        case OperandKind::REAL:
        // An array prints as one number, the value operand_real gives for it, not as its elements.
        case OperandKind::ARRAY: print_run("%8.3f", static_cast<double>(operand_real(x))); break;
        case OperandKind::STRING: print_run("%s", operand_text(x)); break;
        default: print_run("???"); break;
        }
    }
    return 0;
}

float writeln(int16_t n)
{
    write(n);
    print_run("%c", 10);
    return 0;
}

float dump_array(float* elements)
{
    // The bound is the one call_builtin set for this very call, so elements must hold at least
    // that many reals.
    for (int i = 0; i < run.active_length; ++i) print_run("[%d] %f\n", i, static_cast<double>(elements[i]));
    return 0;
}

}  // namespace

// Each family's rows in its table's order, after the keywords: the built-in
// `div` hides the keyword of that name.  Beyond that the order only breaks
// ties of the nearest-name hint (`writel` gets write, the earlier row).
void install_builtins()
{
    // Starting from empty makes the indices begin at 0 again; descriptors entered before this no
    // longer match the rows.
    installed = {};
    for (std::span<const Builtin> family : {indicator_builtins, std::span<const Builtin>(own_rows), trading_calls.rows})
        for (const Builtin& b : family) install_builtin(b);
}

// Pops the arguments, lets a fast path or else invoke_builtin compute the answer, and leaves the
// result to pushans.
void call_builtin(Symbol* f, int16_t n)
{
    if (tracing()) trace("enter function %s with %d args\n", f->name(), n);
    if (f->type != FUNCTION) script_errorf("%s is not a function", f->name());
    const Descriptor d = descriptor_of(f);
    const Builtin& b = *installed.rows[d.row];
    if (d.arity < 0) {
        // The handler pops its own n arguments; its return value is dropped and nothing is pushed.
        b.handler.count(n);
        return;
    }
    // Keeps the pops within the stack and the index within a.
    if (n < 0 || n > stacks.depth) script_error("operand stack underflow");
    Symbol* a[OPERAND_STACK_SIZE];
    for (int i = n - 1; i >= 0; --i) a[i] = pop_operand();
    // invoke_builtin indexes a by signature without knowing n, so a wrong count has to stop here.
    if (n != d.arity) script_errorf("Incorrect argument count to %s function", f->name());

    // Set before either way of computing, as handlers take their length from it.
    run.active_length = builtin_range(run.quote_count);
    const int16_t row = static_cast<int16_t>(d.row);
    // The result array is run.p unless the fast path names another source; it may also ask for the
    // last element only, or push the result itself.
    CallAnswer answer{.from = run.p};
    if (!fast_paths.call || !fast_paths.call(f, row, a, n, answer)) answer.value = invoke_builtin(f, row, a);
    if (!answer.pushed) pushans(answer.value, d.result, answer.from, answer.last_only);
}

const Builtin* plain_builtin(const Symbol* f)
{
    if (!f || f->type != FUNCTION) return nullptr;
    const Descriptor d = descriptor_of(f);
    // The bounded lookup yields nullptr for an index that does not fit int16_t: 40000 turns
    // negative and is refused.
    const Builtin* b = installed_row(static_cast<int16_t>(d.row));
    if (!b || d.arity != 0 || d.result == RESULT_ARRAY || b->signature != SIG_NONE || b->reads_p1) return nullptr;
    return b;
}

int16_t builtin_row(const Symbol* f)
{
    if (!f || f->type != FUNCTION) return -1;
    return static_cast<int16_t>(descriptor_of(f).row);
}

const Builtin* installed_row(int16_t row)
{
    // The -1 that builtin_row gives for other symbols can be passed straight in and yields
    // nullptr.
    return row >= 0 && static_cast<size_t>(row) < installed.rows.size() ? installed.rows[row] : nullptr;
}

// Trusts its caller for a valid row and for as many arguments as the signature reads; neither is
// checked here.
float invoke_builtin(Symbol* f, int16_t row, Symbol* const* a)
{
    const Builtin& b = *installed.rows[row];
    auto elems = [&](int i) {
        return b.takes_text ? text_of(f, a[i], i + 1) : elements_of(f, a[i], i + 1);
    };
    auto integer = [&](int i) { return operand_int(a[i]); };
    auto letter = [&](int i) { return letter_of(f, a[i], i + 1); };
    // Handlers with real parameters get the addresses of these locals, so what they write there
    // never reaches the script's variable, and the pointers die with this call.
    float r1 = 0.0f, r2 = 0.0f;
    const BuiltinHandler& h = b.handler;
    float value = 0.0f;
    switch (b.signature) {
    case SIG_NONE: value = h.none(); break;
    case SIG_CHAR: value = h.c(letter(0)); break;
    case SIG_INT: value = h.i(integer(0)); break;
    case SIG_INT_INT: value = h.i_i(integer(0), integer(1)); break;
    case SIG_INT_CHAR: value = h.i_c(integer(0), letter(1)); break;
    case SIG_INT_INT_INT: value = h.i_i_i(integer(0), integer(1), integer(2)); break;
    case SIG_INT_INT_CHAR: value = h.i_i_c(integer(0), integer(1), letter(2)); break;
    case SIG_ELEMS: value = h.e(elems(0)); break;
    case SIG_ELEMS_ELEMS: value = h.e_e(elems(0), elems(1)); break;
    case SIG_ELEMS_INT: value = h.e_i(elems(0), integer(1)); break;
    case SIG_ELEMS_REALREF: r2 = operand_real(a[1]); value = h.e_r(elems(0), &r2); break;
    case SIG_REALREF_CHAR: r1 = operand_real(a[0]); value = h.r_c(&r1, letter(1)); break;
    case SIG_REALREF_REALREF:
        r1 = operand_real(a[0]);
        r2 = operand_real(a[1]);
        value = h.r_r(&r1, &r2);
        break;
    case SIG_ELEMS_INT_CHAR: value = h.e_i_c(elems(0), integer(1), letter(2)); break;
    case SIG_ELEMS_INT_INT: value = h.e_i_i(elems(0), integer(1), integer(2)); break;
    case SIG_REALREF: r1 = operand_real(a[0]); value = h.r(&r1); break;
    // Calls no handler; value stays 0 and is still returned as the result.
    default: print_run("???"); break;
    }
    raise_pending_x87_fault();
    return value;
}
