// The version line of kel and kelconv.
#include "shell/version.h"

std::string version_line(const char* program)
{
    return std::string(program) + " " + KEL_VERSION + " (commit " + kel_build_commit + ")";
}
