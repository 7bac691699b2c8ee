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

// The integers, in the order they are made, and where each one's value is
// kept.
struct IntegerVariable {
    const char* name;
    const int16_t* value;
};
constexpr IntegerVariable integer_variables[] = {
    {"quote_count", &run.quote_count},   {"quote_range", &run.quote_count}, {"first_ticker", &run.first_ticker},
    {"last_ticker", &run.last_ticker},   {"plot_phase", &pcode.plot_phase}, {"test_phase", &pcode.test_phase},
    {"end_phase", &pcode.end_phase},
};
constexpr int INTEGERS = sizeof integer_variables / sizeof integer_variables[0];
constexpr int QUOTE_RANGE = 1, PLOT_PHASE = 4;

// The symbols the last full binding found.  At a core reset every block
// above level 1 has been left, and level-1 symbols are never released, so
// while the arena's top has not moved the lookups would find these again.
struct Bound {
    bool valid = false;
    uint32_t generation = 0;
    uint32_t top = 0;
    Symbol* integers[INTEGERS] = {};
    Symbol* arrays[ARRAYS] = {};
    float* elements[ARRAYS] = {};
    uint32_t handles[ARRAYS] = {};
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

constexpr int STRINGS = 3;   // date, ticker, fullname

// define_predefined over the symbols found last time, the same stores with
// no lookups.
void rebind()
{
    Symbol* const strings[STRINGS] = {predefined.date, predefined.ticker, predefined.fullname};
    for (int i = 0; i < STRINGS; ++i) {
        char date[9];
        if (i == 0) date_text(pcode.current_date, date);
        const uint32_t own[STRINGS] = {predefined.date_text, predefined.ticker_text, predefined.fullname_text};
        const char* text[STRINGS] = {date, run.current.symbol, run.current.name};
        rebind_string(strings[i], own[i], text[i], i == 2 ? fullname_width() : 8);
    }
    for (int i = 0; i < INTEGERS; ++i) {
        Symbol* s = bound.integers[i];
        s->type = INTEGER;
        s->length = 1;
        s->value.i = *integer_variables[i].value;
    }
    const ArrayElements elements = array_elements();
    for (int i = 0; i < ARRAYS; ++i) {
        if (bound.elements[i] != elements.at[i]) {
            bound.elements[i] = elements.at[i];
            bound.handles[i] = element_handle(elements.at[i]);
        }
        Symbol* s = bound.arrays[i];
        s->type = REAL;
        s->value.ref = bound.handles[i];
        s->length = run.quote_count;
    }
}

}  // namespace

void define_predefined()
{
    // A name longer than fullname's buffer holds takes a new one, and with
    // it the full binding.
    const int16_t width = fullname_width();
    if (bound_valid() && width <= predefined.fullname_room) {
        rebind();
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
    // What the next resets rebind without looking up.
    bound = {};
    for (int i = 0; i < INTEGERS; ++i)
        bound.integers[i] = define_ivalue(integer_variables[i].name, *integer_variables[i].value);
    predefined.quote_range = bound.integers[QUOTE_RANGE];
    predefined.plot_phase = bound.integers[PLOT_PHASE];
    const ArrayElements elements = array_elements();
    for (int i = 0; i < ARRAYS; ++i) {
        bound.arrays[i] = define_array(array_name(i), elements.at[i], run.quote_count);
        bound.elements[i] = elements.at[i];
        bound.handles[i] = bound.arrays[i]->value.ref;
    }
    predefined.p = bound.arrays[QUOTE_ARRAYS];
    predefined.p1 = bound.arrays[QUOTE_ARRAYS + 1];
    bound.generation = symtab.generation;
    bound.top = symtab.top;
    bound.valid = predefined.date && predefined.ticker && predefined.fullname;
    for (Symbol* x : bound.integers) bound.valid = bound.valid && x;
    for (Symbol* x : bound.arrays) bound.valid = bound.valid && x;
}

bool is_predefined_name(const char* name)
{
    for (const char* text : {"date", "ticker", "fullname"})
        if (std::strcmp(name, text) == 0) return true;
    for (const IntegerVariable& v : integer_variables)
        if (std::strcmp(name, v.name) == 0) return true;
    for (int i = 0; i < ARRAYS; ++i)
        if (std::strcmp(name, array_name(i)) == 0) return true;
    return false;
}
