// define_predefined and its find-or-make helpers.
#include "pmachine/predefined.h"

#include <cstdio>
#include <cstring>

#include "compiler/tokens.h"
#include "compiler/trace.h"
#include "pmachine/pcode.h"
#include "shell/run.h"
#include "trading/profit.h"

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

void define_array(const char* name, float* elements, int16_t length)
{
    if (tracing()) trace("define_array %s[%d] at %p\n", name, length, static_cast<void*>(elements));
    Symbol* s = find_or_new_symbol(name, ID);
    s->type = REAL;
    s->value.ref = element_handle(elements);
    s->length = length;
}

}  // namespace

void define_predefined()
{
    if (predefined.generation != symtab.generation) predefined = {.generation = symtab.generation};
    char date[9];
    date_text(pcode.current_date, date);
    predefined.date = define_string("date", date, 8, predefined.date_text);
    predefined.ticker = define_string("ticker", run.current.symbol, 8, predefined.ticker_text);
    predefined.fullname = define_string("fullname", run.current.name, 16, predefined.fullname_text);
    int16_t n = run.quote_count;
    define_ivalue("quote_count", n);
    predefined.quote_range = define_ivalue("quote_range", n);
    define_ivalue("first_ticker", run.first_ticker);
    define_ivalue("last_ticker", run.last_ticker);
    predefined.plot_phase = define_ivalue("plot_phase", pcode.plot_phase);
    define_ivalue("test_phase", pcode.test_phase);
    define_ivalue("end_phase", pcode.end_phase);
    define_array("o", run.o, n);
    define_array("h", run.h, n);
    define_array("l", run.l, n);
    define_array("c", run.c, n);
    define_array("v", run.v, n);
    define_array("oi", run.oi, n);
    define_array("p", run.p, n);
    define_array("p1", run.p1, n);
}
