// The diagnostic lines switched on by a nonzero trace level (-d).
#pragma once
#include "machine/machine.h"

inline bool tracing() { return run.trace_level != 0; }
inline bool tracing_blocks() { return run.trace_level >= 2; }

// Prints a diagnostic line: standard output unless the front end has set
// error_state.trace (while the full screen is up).
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
