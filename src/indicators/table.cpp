// The indicator built-ins, in install order.
#include "indicators/indicators.h"
#include "machine/builtin_row.h"

using namespace indicators;

static constexpr Builtin rows[] = {
    row("ad", 0, RESULT_ARRAY, ad),
    row("add", 2, RESULT_ARRAY, SIG_ELEMS_ELEMS, add),
    row("adx", 1, RESULT_ARRAY, SIG_INT, adx),
    row("adxr", 1, RESULT_ARRAY, SIG_INT, adxr),
    row("angle", 1, RESULT_REAL, SIG_ELEMS, angle),
    row("cci", 1, RESULT_ARRAY, SIG_INT, cci),
    row("co", 0, RESULT_ARRAY, co),
    row("corrcoef", 0, RESULT_REAL, corrcoef),
    row("cum", 1, RESULT_ARRAY, SIG_ELEMS, cum),
    row("div", 2, RESULT_ARRAY, SIG_ELEMS_ELEMS, div),
    row("divby", 2, RESULT_ARRAY, SIG_ELEMS_REALREF, divby),
    row("dx", 1, RESULT_ARRAY, SIG_INT, dx),
    row("hhv", 2, RESULT_REAL, SIG_ELEMS_INT, hhv),
    row("int", 1, RESULT_INTEGER, SIG_REALREF, int_),
    row("isect", 2, RESULT_INTEGER, SIG_ELEMS_ELEMS, isect),
    row("linreg", 3, RESULT_ARRAY, SIG_ELEMS_INT_INT, linreg),
    row("llv", 2, RESULT_REAL, SIG_ELEMS_INT, llv),
    row("macd", 0, RESULT_ARRAY, macd),
    // The signal value itself (a real), not a copy of p: macd's signal
    // line, left in p1.
    reading_p1(row("macdtrigger", 0, RESULT_REAL, macdtrigger)),
    row("mid", 2, RESULT_ARRAY, SIG_ELEMS_INT, mid),
    row("mdi", 1, RESULT_ARRAY, SIG_INT, mdi),
    row("mo", 1, RESULT_ARRAY, SIG_INT, mo),
    row("mov", 3, RESULT_ARRAY, SIG_ELEMS_INT_CHAR, mov),
    row("mp", 0, RESULT_ARRAY, mp),
    row("mul", 2, RESULT_ARRAY, SIG_ELEMS_ELEMS, mul),
    row("mulby", 2, RESULT_ARRAY, SIG_ELEMS_REALREF, mulby),
    row("neg", 1, RESULT_ARRAY, SIG_ELEMS, neg),
    row("nvi", 0, RESULT_ARRAY, nvi),
    row("obv", 0, RESULT_ARRAY, obv),
    row("over", 2, RESULT_INTEGER, SIG_ELEMS_ELEMS, over),
    row("pdi", 1, RESULT_ARRAY, SIG_INT, pdi),
    row("pvi", 0, RESULT_ARRAY, pvi),
    row("roc", 3, RESULT_ARRAY, SIG_ELEMS_INT_CHAR, roc),
    row("rsi", 1, RESULT_ARRAY, SIG_INT, rsi),
    row("sar", 2, RESULT_ARRAY, SIG_REALREF_REALREF, sar),
    row("slope", 1, RESULT_REAL, SIG_ELEMS, slope),
    row("stoch", 2, RESULT_ARRAY, SIG_INT_INT, stoch),
    row("sub", 2, RESULT_ARRAY, SIG_ELEMS_ELEMS, sub),
    row("sum", 2, RESULT_REAL, SIG_ELEMS_INT, sum),
    row("vol", 2, RESULT_ARRAY, SIG_INT_INT, vol),
};
const std::span<const Builtin> indicator_builtins{rows};
