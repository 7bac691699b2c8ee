// What a build of kel says about itself: the version of the sources and
// the commit they were built from.
#pragma once
#include <string>

// The commit of the build ("unknown" without git), from a small file the
// build writes (only that file is compiled again when the commit changes).
extern const char* const kel_build_commit;

// "kel 0.1 (commit 0123456789ab)": the line `--version` prints.
std::string version_line(const char* program);
