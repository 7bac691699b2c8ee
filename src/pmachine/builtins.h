// The built-in table.  Each family (indicators, profit tester, report)
// exports a table of rows (machine/builtin_row.h); install_builtins enters
// them all: a new built-in needs only its row and its handler.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "machine/builtin_row.h"

// Enters every family's built-ins into the symbol table (the profit
// tester's and the report's as trading_calls.rows gives them).
void install_builtins();
// Performs CALL f, n.
struct Symbol;
void call_builtin(Symbol* f, int16_t n);
// The handler call of call_builtin: converts the popped arguments
// a[0 .. n - 1] by the row's signature and calls the handler.
float invoke_builtin(Symbol* f, int16_t row, Symbol* const* a);
// The row installed as `row`; nullptr for none.
const Builtin* installed_row(int16_t row);
// The row of the built-in that f stands for when CALL f, 0 of it is only
// the handler's call and its single value: a fixed arity of 0, no
// arguments to convert, a real or integer result, and nothing read of p or
// p1 (pt_price, pt_buy, corrcoef ...; not macdtrigger); nullptr otherwise.
const Builtin* plain_builtin(const Symbol* f);
// The name of row `row` of the installed built-ins, nullptr past the last.
const char* builtin_name(int16_t row);
// The installed row a function symbol stands for; -1 for another symbol.
int16_t builtin_row(const Symbol* f);

// What the machine calls of the profit tester and the sorted report, which
// stand above it: their rows, and the calls that start a profit test,
// price a day and end the test.  The compiler fills it in before it
// installs the built-ins.
struct TradingCalls {
    std::span<const Builtin> rows;
    void (*begin_test)() = nullptr;    // pt_init with the directives' cash and side
    float (*price)() = nullptr;        // pt_price
    float (*end_test)() = nullptr;     // pt_total
    void (*begin_days)(int32_t first) = nullptr;   // the test days begin with the first
    // The fills at the day's open of what the day before decided (under
    // next-open fills; nothing otherwise).
    void (*open_day)(int32_t day) = nullptr;
};
extern TradingCalls trading_calls;
