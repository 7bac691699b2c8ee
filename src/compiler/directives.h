// The `#` directives: settings for the whole run taken while compiling.
#pragma once
#include <cstdint>

// The profit test's settings; the flag and the quote limit live in `run`.
struct Directives {
    float cash = 0.0f;
    char side = '0';          // 'l' long, 's' short, '0' neither
    int16_t profit_line = 0;  // where #profit_test stood, for pt_init's complaints
};
extern Directives directives;

// Called with the current token `#` in the first column; leaves the token
// after the directive as the current token.
int16_t directive();
