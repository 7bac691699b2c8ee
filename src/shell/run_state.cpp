// The program-wide run state.
#include "shell/run.h"

Run run;
RunHooks run_hooks;
