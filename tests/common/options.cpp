// Every test process starts with the engine as kel's entry sets it up: the
// fast paths installed where the build has them, and the engine's switches
// read from the environment (the suite run with KEL_ONE_BY_ONE=1 and
// KEL_LITERAL_PROFIT_TEST=1 tests the plain paths).
#include "common/options.h"

#include "shell/run.h"
#include "shell/startup.h"

namespace {

[[maybe_unused]] const bool engine_set_up = (install_engine_fast_paths(), read_engine_options(), true);

}  // namespace
