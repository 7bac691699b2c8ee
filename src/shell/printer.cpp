// The run's message printer and its other output channels.  Messages go
// to the message window while the run windows are up and to standard
// output in plain mode; print_message also copies them into the output
// file of #output_file.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "shell/run.h"
#include "shell/startup.h"

namespace {

constexpr int MESSAGE_SIZE = 256;   // a formatted message is at most 255 characters
constexpr int MESSAGE_TAB = 4;

// The expanded text, exactly as formatted: a "%" in it stays a "%".
void show_text(const char* text)
{
    if (screen_running() && !shell.plain) {
        screen_output(text);
    } else {
        std::fputs(text, stdout);
    }
}

// Formats a message, expands its tabs and shows it; a copy goes to `copy`
// when there is one.
void show_message(FILE* copy, const char* format, va_list args)
{
    char text[MESSAGE_SIZE];
    char expanded[MESSAGE_SIZE];
    const char* source = text;
    // A text printed as it is (a journal line) is read in place: the tabs'
    // expansion takes fewer of its characters than the formatted copy holds.
    if (format[0] == '%' && format[1] == 's' && format[2] == '\0') {
        source = va_arg(args, const char*);
        if (!source) source = "(null)";
    } else {
        std::vsnprintf(text, sizeof text, format, args);
    }
    expand_tabs(expanded, source, MESSAGE_TAB, MESSAGE_SIZE - 1);
    show_text(expanded);
    if (copy) std::fputs(expanded, copy);
}

void console_text(FILE* stream, bool drop_cr, const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    if (drop_cr) {
        char* out = text;
        for (const char* p = text; *p; ++p)
            if (*p != '\r') *out++ = *p;
        *out = '\0';
    }
    if (screen_running() && !shell.plain) {
        screen_output(text);
    } else {
        std::fputs(text, stream);
        std::fflush(stream);
    }
}

}  // namespace

const char* expand_tabs(char* destination, const char* source, int tab_width, int size)
{
    int column = 0;   // counted from the start of the text: a line feed does not restart it
    const char* p = source;
    const bool tabs = tab_width > 0;
    while (*p && column < size - 1) {
        if (*p == '\t' && tabs) {
            int blanks = tab_width - column % tab_width;
            if (column + blanks > size - 1) break;
            std::memset(destination + column, ' ', blanks);
            column += blanks;
            ++p;
            continue;
        }
        // The text up to the next tab (or its end) as it is, as far as it fits.
        size_t stretch = std::strcspn(p, tabs ? "\t" : "");
        const size_t room = static_cast<size_t>(size - 1 - column);
        if (stretch > room) stretch = room;
        std::memcpy(destination + column, p, stretch);
        column += static_cast<int>(stretch);
        p += stretch;
    }
    destination[column] = '\0';
    return *p ? p : nullptr;
}

void print_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    show_message(run.output_file, format, args);
    va_end(args);
}

void print_to_screen(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    show_message(nullptr, format, args);
    va_end(args);
}

void console_out(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    console_text(stdout, false, format, args);
    va_end(args);
}

void console_err(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    console_text(stderr, true, format, args);
    va_end(args);
}

void show_script_line(int16_t line)
{
    if (!shell.status_window) return;
    char text[16];
    std::snprintf(text, sizeof text, "%4d", line);
    int active = win_active();
    win_activate(shell.status_window);
    win_write(0, 54, win_attr(), text);
    win_activate(active);
}
