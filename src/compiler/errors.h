// Fatal script errors: the "##line %d : %s" report and the unwind to the
// most recent recovery point (a try/catch of ScriptError).
#pragma once
#include <cstdint>

// Deliberately not derived from std::exception, so that no general handler
// swallows it.
struct ScriptError {
    int16_t line;
};

struct ErrorState {
    int16_t line = 0;   // the lexer's line while compiling, the executing line while running
    // Where the report goes; nullptr = standard output.  The screen front end
    // replaces it while windows are up.
    void (*report)(const char* text) = nullptr;
    // Where the trace lines go; nullptr = standard output.
    void (*trace)(const char* text) = nullptr;
};
extern ErrorState error_state;

[[noreturn]] void line_error(const char* message);
[[noreturn]] void script_error(const char* message);   // message + one blank
// script_error with a formatted message (at most 79 characters are kept).
[[noreturn]] void script_errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));
