// The profit tester's and the sorted report's built-ins.
#include "machine/builtin_row.h"
#include "trading/profit.h"
#include "trading/report.h"

// Ties script names to the trading functions, giving each its argument count, result kind and,
// where needed, a signature; -1 marks sortout, which is handed the number of its arguments and
// pops them itself.
static constexpr Builtin rows[] = {
    row("pt_init", 2, RESULT_REAL, SIG_REALREF_CHAR, pt_init),
    row("pt_buy", 0, RESULT_REAL, pt_buy),
    row("pt_sell", 0, RESULT_REAL, pt_sell),
    row("pt_stop", 1, RESULT_REAL, SIG_CHAR, pt_stop),
    row("pt_stopl", 0, RESULT_REAL, pt_stopl),
    row("pt_stops", 0, RESULT_REAL, pt_stops),
    row("pt_total", 0, RESULT_REAL, pt_total),
    row("pt_price", 0, RESULT_REAL, pt_price),
    row("sortout", -1, RESULT_INTEGER, SIG_NONE, sortout),
    row("sorton", 2, RESULT_INTEGER, SIG_INT_CHAR, sorton),
    row("sortprint", 1, RESULT_INTEGER, SIG_ELEMS, sortprint).taking_text(),
};
const std::span<const Builtin> trading_builtins{rows};
