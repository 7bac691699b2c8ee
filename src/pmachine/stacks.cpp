// Element storage.  The heap-consistency checks of the original allocator
// have no counterpart here: the sanitizer builds do that work.
#include "pmachine/stacks.h"

#include <cstdlib>
#include <cstring>

#include "compiler/errors.h"

float* get_iarray(int32_t n)
{
    size_t count = n > 0 ? static_cast<size_t>(n) : 1;
    auto* p = static_cast<float*>(std::calloc(count, sizeof(float)));
    if (!p) script_error("No more internal array storage");
    std::memset(p, 0, count * sizeof(float));
    return p;
}

void free_iarray(float* p)
{
    std::free(p);
}
