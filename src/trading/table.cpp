// The profit tester's and the sorted report's built-ins, in install order.
#include "pmachine/builtins.h"

static constexpr Builtin rows[] = {
    {"", 0, 0, SIG_NONE, {.none = nullptr}},   // placeholder until the first handler lands
};
const std::span<const Builtin> trading_builtins{rows, 0};
