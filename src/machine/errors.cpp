// The fatal error report and unwind, the compile's warnings and the trace
// printer.
#include "machine/errors.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "machine/machine.h"
#include "machine/trace.h"

ErrorState error_state;

namespace {

bool named_line(int16_t line, LineName* named)
{
    return error_state.name_line && error_state.name_line(line, named);
}

constexpr size_t SHOWN_WIDTH = 78;   // a shown line and its caret fit the message window

// The script line and the caret line under a report.  A line too wide for
// the screen is shown around the caret, its cut ends marked "...".
std::string place_lines(std::string text, size_t column, const std::string& hint)
{
    if (column > text.size()) column = text.size();
    if (text.size() > SHOWN_WIDTH) {
        size_t start = column < SHOWN_WIDTH / 2 ? 0 : column - SHOWN_WIDTH / 2;
        std::string cut = text.substr(start, SHOWN_WIDTH - 6);
        bool cut_end = start + cut.size() < text.size();
        text = (start > 0 ? "..." : "") + cut + (cut_end ? "..." : "");
        column = column - start + (start > 0 ? 3 : 0);
    }
    // The hint follows the caret, or ends at it when there is no room after it.
    std::string caret;
    if (hint.empty()) caret = std::string(column, ' ') + "^";
    else if (column + 2 + hint.size() <= SHOWN_WIDTH || hint.size() + 2 > column) caret = std::string(column, ' ') + "^ " + hint;
    else caret = std::string(column - hint.size() - 1, ' ') + hint + " ^";
    return text + "\n" + caret + "\n";
}

}  // namespace

std::string line_label(int16_t line)
{
    LineName named;
    return named_line(line, &named) ? named.name : "line " + std::to_string(line);
}

std::string on_line(int16_t line)
{
    LineName named;
    return named_line(line, &named) ? "in " + named.name : "on line " + std::to_string(line);
}

void line_error(const char* message)
{
    ErrorPlace place;
    const bool placed = error_state.context && error_state.context(&place);
    // A generated script's line is named after where its text came from:
    // the offending token's line when there is one.
    LineName named;
    const bool has_name = named_line(placed ? place.line : error_state.line, &named);
    char text[80];
    if (has_name)
        std::snprintf(text, sizeof text, "%s: %s\n", named.name.c_str(), message);
    else
        std::snprintf(text, sizeof text, "##line %d : %s\n", error_state.line, message);
    std::string report = text;
    // A message cut to the buffer still ends its line.
    if (report.back() != '\n') report += '\n';
    if (placed) {
        size_t skip = has_name ? std::min<size_t>(named.skip, place.text.size()) : 0;
        size_t column = static_cast<size_t>(place.column);
        report += place_lines(place.text.substr(skip), column > skip ? column - skip : 0, place.hint);
    }
    if (error_state.report) {
        error_state.report(report.c_str());
    } else {
        std::fputs(report.c_str(), stdout);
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

void script_errorf(const char* format, ...)
{
    char text[80];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    script_error(text);
}

void compile_warning(int16_t line, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string warning = "Warning: " + line_label(line) + ": " + text + "\n";
    if (error_state.warning) error_state.warning(warning.c_str());
    else console_err("%s", warning.c_str());
    ++error_state.warnings;
}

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
