// The real engine behind the run hooks: the compiler, the pmachine, the
// declared-array storage, the sorted report, the symbol heap, and the fast
// paths (where the build has them, KEL_FAST_PATHS) with the number of
// securities to read at a time.
#include "compiler/compiler.h"
#if KEL_FAST_PATHS
#include "fast/fast.h"
#else
// A build without the fast paths: the engine's record of hooks stays empty,
// and no call is computed in lanes.
namespace {
void install_fast_paths() {}
bool take_lanes_target(const char*) { return true; }
}  // namespace
#endif
#include "pmachine/fast_paths.h"
#include "pmachine/pcode.h"
#include "pmachine/stacks.h"
#include "pmachine/symtab.h"
#include "shell/run.h"
#include "trading/report.h"

void install_engine_fast_paths()
{
    install_fast_paths();
}

bool engine_lanes_target(const char* target)
{
    return take_lanes_target(target);
}

void install_engine()
{
    install_output_channels();
    run_hooks.compile = compile_script;
    run_hooks.run_ticker = run_ticker;
    run_hooks.free_declared_arrays = free_perm_arrays;
    run_hooks.reset_report = sort_reset;
    run_hooks.symbol_heap_high = symbol_heap_high;
    install_engine_fast_paths();
    run_hooks.securities_ahead = fast_paths.securities_ahead;
}
