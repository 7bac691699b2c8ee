// The capturing run printer of the tests.
#include "common/capture.h"

#include <cstdarg>
#include <cstdio>

// Measures each message with one formatting pass and appends it with a second, so a message of any
// length is kept whole.
std::string printed;

void capture_printer(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        size_t start = printed.size();
        // One byte more than the text for vsnprintf's terminator, cut off again below.
        printed.resize(start + length + 1);
        std::vsnprintf(printed.data() + start, length + 1, format, again);
        printed.resize(start + length);
    }
    va_end(again);
}
