// The indicator built-ins.
#include "indicators/indicators.h"
#include "machine/builtin_row.h"

using namespace indicators;
using enum PrefixStable;
using enum LaneKind;

// Binds each built-in's name to its argument count, result kind, signature and function, with
// chained marks for further traits. The count equals the parameters the signature spells out, and
// a row with 0 arguments has no signature. ELEMS and REALREF both stand for float* parameters, so
// only the function's body tells them apart: slope reads a[1], while sar reads one value through
// each pointer. ALWAYS suits functions such as obv, whose element i depends on no later quote;
// linreg has no such mark because one added quote can tilt the whole line. Order of calls matters
// for corrcoef, which returns the figure an earlier linreg stored.
static constexpr Builtin rows[] = {
    row("ad", 0, RESULT_ARRAY, ad).stable(ALWAYS),
    row("add", 2, RESULT_ARRAY, SIG_ELEMS_ELEMS, add).stable(ALWAYS),
    row("adx", 1, RESULT_ARRAY, SIG_INT, adx).stable(N_GE_2A).in_lanes(ADX),
    row("adxr", 1, RESULT_ARRAY, SIG_INT, adxr).stable(N_GE_3A),
    row("angle", 1, RESULT_REAL, SIG_ELEMS, angle),
    row("cci", 1, RESULT_ARRAY, SIG_INT, cci).stable(N_GE_A).in_lanes(CCI),
    row("co", 0, RESULT_ARRAY, co).stable(ALWAYS),
    row("corrcoef", 0, RESULT_REAL, corrcoef),
    row("cum", 1, RESULT_ARRAY, SIG_ELEMS, cum).stable(ALWAYS),
    row("div", 2, RESULT_ARRAY, SIG_ELEMS_ELEMS, div).stable(ALWAYS),
    row("divby", 2, RESULT_ARRAY, SIG_ELEMS_REALREF, divby).stable(ALWAYS),
    row("dx", 1, RESULT_ARRAY, SIG_INT, dx).stable(N_GT_A),
    row("hhv", 2, RESULT_REAL, SIG_ELEMS_INT, hhv),
    row("int", 1, RESULT_INTEGER, SIG_REALREF, int_),
    row("isect", 2, RESULT_INTEGER, SIG_ELEMS_ELEMS, isect),
    row("linreg", 3, RESULT_ARRAY, SIG_ELEMS_INT_INT, linreg),
    row("llv", 2, RESULT_REAL, SIG_ELEMS_INT, llv),
    row("macd", 0, RESULT_ARRAY, macd).stable(ALWAYS).writing_p1().in_lanes(MACD),
    // The signal value itself (a real), not a copy of p: macd's signal
    // line, left in p1.
    row("macdtrigger", 0, RESULT_REAL, macdtrigger).reading_p1(),
    row("mid", 2, RESULT_ARRAY, SIG_ELEMS_INT, mid).stable(ALWAYS),
    row("mdi", 1, RESULT_ARRAY, SIG_INT, mdi).stable(N_GT_A),
    row("mo", 1, RESULT_ARRAY, SIG_INT, mo).stable(ALWAYS),
    row("mov", 3, RESULT_ARRAY, SIG_ELEMS_INT_CHAR, mov).stable(ALWAYS).in_lanes(MOV).taking_letters("SWE"),
    row("mp", 0, RESULT_ARRAY, mp).stable(ALWAYS),
    row("mul", 2, RESULT_ARRAY, SIG_ELEMS_ELEMS, mul).stable(ALWAYS),
    row("mulby", 2, RESULT_ARRAY, SIG_ELEMS_REALREF, mulby).stable(ALWAYS),
    row("neg", 1, RESULT_ARRAY, SIG_ELEMS, neg).stable(ALWAYS),
    row("nvi", 0, RESULT_ARRAY, nvi).stable(ALWAYS),
    row("obv", 0, RESULT_ARRAY, obv).stable(ALWAYS),
    row("over", 2, RESULT_INTEGER, SIG_ELEMS_ELEMS, over),
    row("pdi", 1, RESULT_ARRAY, SIG_INT, pdi).stable(N_GT_A),
    row("pvi", 0, RESULT_ARRAY, pvi).stable(ALWAYS),
    row("roc", 3, RESULT_ARRAY, SIG_ELEMS_INT_CHAR, roc).stable(ALWAYS),
    row("rsi", 1, RESULT_ARRAY, SIG_INT, rsi).stable(N_GE_A).in_lanes(RSI),
    row("sar", 2, RESULT_ARRAY, SIG_REALREF_REALREF, sar).stable(ALWAYS),
    row("slope", 1, RESULT_REAL, SIG_ELEMS, slope),
    row("stoch", 2, RESULT_ARRAY, SIG_INT_INT, stoch).stable(N_GE_A_B),
    row("sub", 2, RESULT_ARRAY, SIG_ELEMS_ELEMS, sub).stable(ALWAYS),
    row("sum", 2, RESULT_REAL, SIG_ELEMS_INT, sum),
    row("vol", 2, RESULT_ARRAY, SIG_INT_INT, vol).stable(ALWAYS),
};
// The span takes its length from the array, so a new row needs no count changed here. It owns
// nothing and stays valid because rows has static storage. Being const, it has external linkage
// only if an earlier declaration says extern.
const std::span<const Builtin> indicator_builtins{rows};
