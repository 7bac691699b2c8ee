// define_predefined and its find-or-make helpers.
#include "pmachine/predefined.h"

#include <cstdio>
#include <cstring>

#include "machine/machine.h"
#include "machine/trace.h"
#include "pmachine/pcode.h"
#include "pmachine/tokens.h"

Predefined predefined;

namespace {

// A predefined string always gets its own buffer back, whatever the script
// assigned to it, so the rebinding writes only into storage of its own.
Symbol* define_string(const char* name, const char* text, int16_t width, uint32_t& own_text)
{
    if (tracing()) trace("define_string %s = '%s'\n", name, text);
    Symbol* s = find_symbol(name, static_cast<int16_t>(std::strlen(name)));
    if (!s || own_text == 0) {
        if (!s) s = new_symbol(name, static_cast<int16_t>(std::strlen(name)), ID);
        own_text = symbol_alloc(static_cast<uint32_t>(width) + 1);
    }
    s->type = STRING;
    s->length = 1;
    s->value.ref = own_text;
    char* own = heap_text(own_text);
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(width)) n = width;
    std::memcpy(own, text, n);
    std::memset(own + n, ' ', width - n);
    own[width] = '\0';
    return s;
}

Symbol* define_ivalue(const char* name, int16_t value)
{
    if (tracing()) trace("define_ivalue %s = %d\n", name, value);
    Symbol* s = find_or_new_symbol(name, ID);
    s->type = INTEGER;
    s->length = 1;
    s->value.i = value;
    return s;
}

Symbol* define_array(const char* name, float* elements, int16_t length)
{
    if (tracing()) trace("define_array %s[%d] at %p\n", name, length, static_cast<void*>(elements));
    Symbol* s = find_or_new_symbol(name, ID);
    s->type = REAL;
    s->value.ref = element_handle(elements);
    s->length = length;
    return s;
}


// The arrays bound: the quote arrays, then p and p1.
constexpr int QUOTE_ARRAYS = sizeof quote_arrays / sizeof quote_arrays[0];
constexpr int ARRAYS = QUOTE_ARRAYS + 2;
const char* array_name(int i)
{
    return i < QUOTE_ARRAYS ? quote_arrays[i].name : i == QUOTE_ARRAYS ? "p" : "p1";
}
struct ArrayElements {
    float* at[ARRAYS];
};
ArrayElements array_elements()
{
    ArrayElements e;
    for (int i = 0; i < QUOTE_ARRAYS; ++i) e.at[i] = run_column(quote_arrays[i].column);
    e.at[QUOTE_ARRAYS] = run.p;
    e.at[QUOTE_ARRAYS + 1] = run.p1;
    return e;
}
constexpr const char* integer_names[] = {"quote_count", "quote_range", "first_ticker", "last_ticker",
                                         "plot_phase", "test_phase", "end_phase"};

// The symbols the last full binding found.  At a core reset every block
// above level 1 has been left, and level-1 symbols are never released, so
// while the arena's top has not moved the lookups would find these again.
struct Bound {
    bool valid = false;
    uint32_t generation = 0;
    uint32_t top = 0;
    Symbol* integers[7] = {};
    Symbol* arrays[ARRAYS] = {};
    float* elements[ARRAYS] = {};
    uint32_t handles[ARRAYS] = {};
    // Found by the first day's rebinding: which of the variables an
    // instruction may rebind (bit 0 to 2 the strings, 3 to 9 the integers,
    // 10 to 17 the arrays), and whether any names the date.
    bool scanned = false;
    int16_t scanned_count = 0;
    uint32_t written = 0;
    bool date_named = false;
};
Bound bound;

void put_text(uint32_t own_text, const char* text, size_t width)
{
    char* own = heap_text(own_text);
    size_t n = std::strlen(text);
    if (n > width) n = width;
    std::memcpy(own, text, n);
    std::memset(own + n, ' ', width - n);
    own[width] = '\0';
}

void rebind_string(Symbol* s, uint32_t own_text, const char* text, size_t width)
{
    s->type = STRING;
    s->length = 1;
    s->value.ref = own_text;
    put_text(own_text, text, width);
}

bool bound_valid()
{
    return !tracing() && bound.valid && bound.generation == symtab.generation && bound.top == symtab.top &&
           predefined.generation == symtab.generation;
}

// fullname is the security's whole name, blank-padded to 16 characters.
int16_t fullname_width()
{
    size_t n = std::strlen(run.current.name);
    return static_cast<int16_t>(n > 16 ? n : 16);
}

constexpr uint32_t ALL = (1u << 18) - 1;
constexpr uint32_t STRING_BIT = 1u;        // date, ticker, fullname
constexpr uint32_t INTEGER_BIT = 1u << 3;  // quote_count ... end_phase
constexpr uint32_t ARRAY_BIT = 1u << 10;   // o ... p1

// define_predefined over the symbols found last time, the same stores with
// no lookups, for the variables of `which`.
void rebind(uint32_t which)
{
    Symbol* const strings[3] = {predefined.date, predefined.ticker, predefined.fullname};
    for (int i = 0; i < 3; ++i) {
        if (!(which & STRING_BIT << i)) continue;
        char date[9];
        if (i == 0) date_text(pcode.current_date, date);
        const uint32_t own[3] = {predefined.date_text, predefined.ticker_text, predefined.fullname_text};
        const char* text[3] = {date, run.current.symbol, run.current.name};
        rebind_string(strings[i], own[i], text[i], i == 2 ? fullname_width() : 8);
    }
    const int16_t n = run.quote_count;
    const int16_t values[7] = {n, n, run.first_ticker, run.last_ticker, pcode.plot_phase, pcode.test_phase,
                               pcode.end_phase};
    for (int i = 0; i < 7; ++i) {
        if (!(which & INTEGER_BIT << i)) continue;
        Symbol* s = bound.integers[i];
        s->type = INTEGER;
        s->length = 1;
        s->value.i = values[i];
    }
    const ArrayElements elements = array_elements();
    for (int i = 0; i < ARRAYS; ++i) {
        if (!(which & ARRAY_BIT << i)) continue;
        if (bound.elements[i] != elements.at[i]) {
            bound.elements[i] = elements.at[i];
            bound.handles[i] = element_handle(elements.at[i]);
        }
        Symbol* s = bound.arrays[i];
        s->type = REAL;
        s->value.ref = bound.handles[i];
        s->length = n;
    }
}

// Which predefined variables an instruction may rebind: only the one an
// instruction other than PUSH, CALL, INDEX (its first is an intermediate
// operand) and STORE (it writes elements, not the binding) names first.
// Results of calls go to intermediate operands, and no built-in changes a
// symbol it is given.
void scan_program()
{
    Symbol* const all[18] = {predefined.date,    predefined.ticker,  predefined.fullname, bound.integers[0],
                             bound.integers[1],  bound.integers[2],  bound.integers[3],   bound.integers[4],
                             bound.integers[5],  bound.integers[6],  bound.arrays[0],     bound.arrays[1],
                             bound.arrays[2],    bound.arrays[3],    bound.arrays[4],     bound.arrays[5],
                             bound.arrays[6],    bound.arrays[7]};
    bound.written = 0;
    bound.date_named = false;
    for (int16_t k = 0; k < pcode.count; ++k) {
        const Instruction& in = pcode.code[k];
        if (in.first == predefined.date || in.second == predefined.date) bound.date_named = true;
        if (in.op == PUSH || in.op == CALL || in.op == INDEX || in.op == STORE) continue;
        for (int i = 0; i < 18; ++i)
            if (in.first == all[i]) bound.written |= 1u << i;
    }
    bound.scanned = true;
    bound.scanned_count = pcode.count;
}

}  // namespace

bool predefined_day_ready()
{
    const ArrayElements elements = array_elements();
    if (!bound_valid() || std::memcmp(elements.at, bound.elements, sizeof elements.at) != 0) return false;
    if (!bound.scanned || bound.scanned_count != pcode.count) scan_program();
    return true;
}

void define_predefined_day()
{
    // What a day changes: its length and the phases (the other variables
    // keep the binding of the plot pass's full one); the date's text only
    // when an instruction can see it: an unnamed date keeps the text of the
    // plot pass, the last day's date, which is what the last day leaves.
    const int16_t n = run.quote_count;
    bound.integers[0]->value.i = n;   // quote_count
    bound.integers[1]->value.i = n;   // quote_range
    bound.integers[4]->value.i = pcode.plot_phase;
    bound.integers[5]->value.i = pcode.test_phase;
    bound.integers[6]->value.i = pcode.end_phase;
    for (Symbol* a : bound.arrays) a->length = n;
    // What an instruction may have rebound, bound in full.
    const uint32_t which = bound.written | (bound.date_named ? STRING_BIT : 0u);
    if (which) rebind(which);
}

void define_predefined()
{
    // A name longer than fullname's buffer holds takes a new one, and with
    // it the full binding.
    const int16_t width = fullname_width();
    if (bound_valid() && width <= predefined.fullname_room) {
        rebind(ALL);
        return;
    }
    if (predefined.generation != symtab.generation) predefined = {.generation = symtab.generation};
    if (width > predefined.fullname_room) predefined.fullname_text = 0;
    char date[9];
    date_text(pcode.current_date, date);
    predefined.date = define_string("date", date, 8, predefined.date_text);
    predefined.ticker = define_string("ticker", run.current.symbol, 8, predefined.ticker_text);
    const bool new_room = predefined.fullname_text == 0;
    predefined.fullname = define_string("fullname", run.current.name, width, predefined.fullname_text);
    if (new_room) predefined.fullname_room = width;
    int16_t n = run.quote_count;
    define_ivalue("quote_count", n);
    predefined.quote_range = define_ivalue("quote_range", n);
    define_ivalue("first_ticker", run.first_ticker);
    define_ivalue("last_ticker", run.last_ticker);
    predefined.plot_phase = define_ivalue("plot_phase", pcode.plot_phase);
    define_ivalue("test_phase", pcode.test_phase);
    define_ivalue("end_phase", pcode.end_phase);
    for (const QuoteArray& q : quote_arrays) define_array(q.name, run_column(q.column), n);
    predefined.p = define_array("p", run.p, n);
    predefined.p1 = define_array("p1", run.p1, n);

    // What the next resets rebind without looking up.
    bound = {};
    for (int i = 0; i < 7; ++i)
        bound.integers[i] = find_symbol(integer_names[i], static_cast<int16_t>(std::strlen(integer_names[i])));
    const ArrayElements elements = array_elements();
    for (int i = 0; i < ARRAYS; ++i) {
        bound.arrays[i] = find_symbol(array_name(i), static_cast<int16_t>(std::strlen(array_name(i))));
        bound.elements[i] = elements.at[i];
        bound.handles[i] = bound.arrays[i] ? bound.arrays[i]->value.ref : 0;
    }
    bound.generation = symtab.generation;
    bound.top = symtab.top;
    bound.valid = predefined.date && predefined.ticker && predefined.fullname;
    for (Symbol* x : bound.integers) bound.valid = bound.valid && x;
    for (Symbol* x : bound.arrays) bound.valid = bound.valid && x;
}
