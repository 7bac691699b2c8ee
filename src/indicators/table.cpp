// The indicator built-ins, in install order.
#include "pmachine/builtins.h"

static constexpr Builtin rows[] = {
    {"", 0, 0, SIG_NONE, {.none = nullptr}},   // placeholder until the first family lands
};
const std::span<const Builtin> indicator_builtins{rows, 0};
