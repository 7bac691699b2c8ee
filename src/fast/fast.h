// kel's fast paths: the prefix evaluation of the profit test's calls
// (prefix.h), the group's calls computed together (group.h) and the test
// days taken by the rules (rule_days.h), the one fast evaluator.  They
// reach the engine only through its record of hooks (pmachine/fast_paths.h)
// and give exactly what the plain engine gives.
#pragma once

// Fills the engine's record of hooks.
void install_fast_paths();
// The lane kernels of the target named (engine_options.lanes_target,
// "avx512" or "avx2"; "" for the best this processor runs) for the calls
// computed together: false, leaving none, where the processor or the build
// has no such target.
bool take_lanes_target(const char* target);
