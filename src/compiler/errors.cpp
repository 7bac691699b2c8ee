// The fatal error report and unwind, and the trace printer.
#include "compiler/errors.h"

#include <cstdarg>
#include <cstdio>

#include "compiler/trace.h"

ErrorState error_state;

// The report goes out before the throw, so the text is shown even where the catcher drops the
// exception. Control never returns to the caller.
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

// Only formats: script_error adds the blank, and line_error adds the line number and throws.
void script_errorf(const char* format, ...)
{
    char text[80];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    script_error(text);
}

// Lines are cut to 511 characters. Standard output is not flushed here, unlike in line_error.
void trace(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (error_state.trace)
        error_state.trace(text);
    else
        std::fputs(text, stdout);
}
