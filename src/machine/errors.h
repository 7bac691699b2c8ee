// Fatal script errors: the "##line %d : %s" report and the unwind to the
// most recent recovery point (a try/catch of ScriptError); and the
// compile's warnings.
#pragma once
#include <cstdint>
#include <string>

// Deliberately not derived from std::exception, so that no general handler
// swallows it.
struct ScriptError {
    int16_t line;
};

// A script line as reports show it: its name in place of "line N", and the
// part of the line the user wrote (from character `skip` on).
struct LineName {
    std::string name;
    int16_t skip = 0;
};

// The offending token of a compile error: its line, that line as written
// (tabs expanded), the column where the token starts in it, and what was
// found there or a hint.
struct ErrorPlace {
    int16_t line = 0;
    std::string text;
    int16_t column = 0;
    std::string hint;
};

struct ErrorState {
    int16_t line = 0;   // the lexer's line while compiling, the executing line while running
    // Where the report goes; nullptr = standard output.  The screen front end
    // replaces it while windows are up.
    void (*report)(const char* text) = nullptr;
    // Where the trace lines go; nullptr = standard output.
    void (*trace)(const char* text) = nullptr;
    // While a compile runs: where the offending token stands, shown under
    // the report's first line (false: nowhere to show).
    bool (*context)(ErrorPlace* place) = nullptr;
    // Names the lines of a script that a screen generated from its own
    // fields (false: the line is shown by its number).
    bool (*name_line)(int16_t line, LineName* name) = nullptr;
    // Where warnings go; nullptr = the console's error channel (standard
    // error, or the message window while the run windows are up).
    void (*warning)(const char* text) = nullptr;
    int16_t warnings = 0;   // printed by the last compile
};
extern ErrorState error_state;

[[noreturn]] void line_error(const char* message);
[[noreturn]] void script_error(const char* message);   // message + one blank
// script_error with a formatted message (at most 79 characters are kept).
[[noreturn]] void script_errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "line 12", or the name that error_state.name_line gives the line.
std::string line_label(int16_t line);
// The same after a preposition: "on line 12", "in F4".
std::string on_line(int16_t line);
// A warning of the compile, "Warning: line %d: " and the text: on
// standard error in plain mode, in the message window on screen.
void compile_warning(int16_t line, const char* format, ...) __attribute__((format(printf, 2, 3)));
