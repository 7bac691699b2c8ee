// The libFuzzer driver of one entry (KEL_FUZZ_ENTRY, set by the build).
#include <cstdlib>

#include "entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A property that did not hold is a finding like a crash.
    if (KEL_FUZZ_ENTRY(data, size) != 0) std::abort();
    return 0;
}
