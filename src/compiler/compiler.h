// The one-pass compiler's entry.
#pragma once
#include <cstdint>

// 0 on success, -1 after a reported error, -2 if the script cannot be opened.
int16_t compile_script(const char* path, uint16_t symbol_table_size);
