// Formatted line input at the cursor of the active window.
#pragma once
#include <cstdint>

// Reads a line into `buffer` (room for `capacity` bytes with the
// terminator) under an input format: 0 after Enter, 1 after Esc (buffer
// empty), -1 for a malformed format (toolkit error 6).
int16_t input_line(char* buffer, int capacity, const char* format);
