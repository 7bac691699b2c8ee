// The predefined variables through which a script sees the current
// security, rebound before every execution.
#pragma once
#include <cstdint>

#include "pmachine/symtab.h"

struct Predefined {
    uint32_t generation = 0;        // the symbol table these references belong to
    Symbol* date = nullptr;
    Symbol* ticker = nullptr;
    Symbol* fullname = nullptr;
    uint32_t date_text = 0;         // each string's own buffer in the arena
    uint32_t ticker_text = 0;
    uint32_t fullname_text = 0;
    int16_t fullname_room = 0;      // characters its buffer holds
    Symbol* quote_range = nullptr;
    Symbol* plot_phase = nullptr;
    Symbol* p = nullptr;            // the result array and the spare array
    Symbol* p1 = nullptr;
};
extern Predefined predefined;

void define_predefined();
// Whether `name` is one of the predefined variables' (the quote arrays,
// p and p1 among them).
bool is_predefined_name(const char* name);
