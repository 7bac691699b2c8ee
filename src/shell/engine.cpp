// The real engine behind the run hooks.  Until the language is built in,
// the hooks stay empty and a run says so instead of pretending.
#include "shell/run.h"

void install_engine()
{
    run_hooks = RunHooks{};
}
