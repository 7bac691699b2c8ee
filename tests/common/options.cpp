// Every test process starts with the engine's switches read from the
// environment, as kel's entry reads them: the suite run with
// KEL_ONE_BY_ONE=1 and KEL_LITERAL_PROFIT_TEST=1 tests the plain paths.
#include "common/options.h"

#include "shell/startup.h"

namespace {

[[maybe_unused]] const bool options_read = (read_engine_options(), true);

}  // namespace
