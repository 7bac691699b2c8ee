// The machine's state, the intermediate arrays and the date text.
#include "machine/machine.h"

#include <cstdlib>
#include <cstring>

#include "machine/errors.h"

Run run;
RunGroup run_group;

// The allocator's own consistency check.  The C library keeps no check a
// program can ask for, so it finds no damage; the sanitizer builds are
// where heap damage is really caught.
static bool heap_damaged()
{
    return false;
}

int quote_column(const char* name)
{
    for (const QuoteArray& q : quote_arrays)
        if (std::strcmp(name, q.name) == 0) return q.column;
    return -1;
}

float* get_iarray(int32_t n)
{
    if (heap_damaged()) script_error("\aHeap Corrupted - get_iarray");
    size_t count = n > 0 ? static_cast<size_t>(n) : 1;
    auto* p = static_cast<float*>(std::calloc(count, sizeof(float)));
    if (!p) script_error("No more internal array storage");
    std::memset(p, 0, count * sizeof(float));
    return p;
}

void free_iarray(float* p)
{
    std::free(p);
    if (heap_damaged()) script_error("\aHeap Corrupted - free_iarray");
}

void date_text(float date, char* text)
{
    // Dates outside any plausible range (negative, past 99999999, not
    // finite) give the text of 0, never an undefined conversion.  This runs
    // for every journal line and every test day that reads the date: no printf.
    const uint32_t d = date >= 0.0f && date < 100000000.0f ? static_cast<uint32_t>(date) : 0u;   // truncated
    const unsigned parts[3] = {d % 10000 / 100, d % 100, d / 10000 % 100};   // month, day, year
    for (int i = 0; i < 3; ++i) {
        text[3 * i] = static_cast<char>('0' + parts[i] / 10);
        text[3 * i + 1] = static_cast<char>('0' + parts[i] % 10);
        text[3 * i + 2] = '/';
    }
    text[8] = '\0';
}
