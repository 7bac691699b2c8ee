// The indicator built-ins, in install order.
#include "indicators/indicators.h"
#include "pmachine/builtins.h"

using namespace indicators;

static constexpr Builtin rows[] = {
    row("add", 2, RESULT_ARRAY, SIG_ELEMS_ELEMS, add),
    row("cci", 1, RESULT_ARRAY, SIG_INT, cci),
    row("cum", 1, RESULT_ARRAY, SIG_ELEMS, cum),
    row("div", 2, RESULT_ARRAY, SIG_ELEMS_ELEMS, div),
    row("divby", 2, RESULT_ARRAY, SIG_ELEMS_REALREF, divby),
    row("hhv", 2, RESULT_REAL, SIG_ELEMS_INT, hhv),
    row("int", 1, RESULT_INTEGER, SIG_REALREF, int_),
    row("isect", 2, RESULT_INTEGER, SIG_ELEMS_ELEMS, isect),
    row("llv", 2, RESULT_REAL, SIG_ELEMS_INT, llv),
    row("macd", 0, RESULT_ARRAY, macd),
    // The signal value itself, not a copy of p.
    row("macdtrigger", 0, RESULT_REAL, macdtrigger),
    row("mid", 2, RESULT_ARRAY, SIG_ELEMS_INT, mid),
    row("mo", 1, RESULT_ARRAY, SIG_INT, mo),
    row("mov", 3, RESULT_ARRAY, SIG_ELEMS_INT_CHAR, mov),
    row("mul", 2, RESULT_ARRAY, SIG_ELEMS_ELEMS, mul),
    row("mulby", 2, RESULT_ARRAY, SIG_ELEMS_REALREF, mulby),
    row("neg", 1, RESULT_ARRAY, SIG_ELEMS, neg),
    row("over", 2, RESULT_INTEGER, SIG_ELEMS_ELEMS, over),
    row("roc", 3, RESULT_ARRAY, SIG_ELEMS_INT_CHAR, roc),
    row("rsi", 1, RESULT_ARRAY, SIG_INT, rsi),
    row("stoch", 2, RESULT_ARRAY, SIG_INT_INT, stoch),
    row("sub", 2, RESULT_ARRAY, SIG_ELEMS_ELEMS, sub),
    row("sum", 2, RESULT_REAL, SIG_ELEMS_INT, sum),
};
const std::span<const Builtin> indicator_builtins{rows};
