// The fatal error report and unwind.
#include "compiler/errors.h"

#include <cstdio>

ErrorState error_state;

void line_error(const char* message)
{
    char text[80];
    std::snprintf(text, sizeof text, "##line %d : %s\n", error_state.line, message);
    if (error_state.report) {
        error_state.report(text);
    } else {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
    throw ScriptError{error_state.line};
}

void script_error(const char* message)
{
    char text[80];
    std::snprintf(text, sizeof text, "%s ", message);
    line_error(text);
}
