// The run's message printer, its other output channels and the status
// line.  Messages go to the message window while the run windows are up
// and to standard output otherwise (plain mode, and a command-line run on
// a terminal, whose status line alone is drawn); print_message also copies
// them into the output file of #output_file.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "shell/run.h"
#include "shell/startup.h"

namespace {

constexpr int MESSAGE_SIZE = 256;   // a formatted message is at most 255 characters
constexpr int MESSAGE_TAB = 4;

constexpr int STATUS_BRIGHT = 15;
constexpr int STATUS_SYMBOL = 3;
constexpr int STATUS_COMPUTING = 14;
constexpr int STATUS_PAUSED = 0x9f;
constexpr int STATUS_OWN = -1;      // the status window's own attribute

// The message window is up (a run from the menu).
bool in_window()
{
    return screen_running() && !shell.plain && !shell.status_only;
}

// The expanded text, exactly as formatted: a "%" in it stays a "%".
void show_text(const char* text, size_t length)
{
    if (in_window()) {
        screen_output(text);
    } else {
        fwrite_unlocked(text, 1, length, stdout);   // kel prints from one thread
        // On a terminal each message shows as it is printed.
        if (shell.status_only) std::fflush(stdout);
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
    // A text without tabs that the expansion would keep whole is its own
    // expansion.
    const char* shown = source;
    size_t length = std::strcspn(source, "\t");
    if (source[length] != '\0' || length > MESSAGE_SIZE - 2) {
        expand_tabs(expanded, source, MESSAGE_TAB, MESSAGE_SIZE - 1);
        shown = expanded;
        length = std::strlen(expanded);
    }
    show_text(shown, length);
    if (copy) fwrite_unlocked(shown, 1, length, copy);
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
    if (in_window()) {
        screen_output(text);
    } else {
        if (stream != stdout) std::fflush(stdout);   // in the order printed
        std::fputs(text, stream);
        std::fflush(stream);
    }
}

void status_write(int col, int attr, const char* text)
{
    if (!shell.status_window) return;
    int active = win_active();
    win_activate(shell.status_window);
    win_write(0, col, attr == STATUS_OWN ? win_attr() : attr, text);
    win_activate(active);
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

void install_output_channels()
{
    output_channels.print = [](const char* format, va_list args) { show_message(run.output_file, format, args); };
    output_channels.console_err = [](const char* format, va_list args) { console_text(stderr, true, format, args); };
    output_channels.show_script_line = [](int16_t line) {
        if (!shell.status_window) return;
        char text[16];
        std::snprintf(text, sizeof text, "%4d", line);
        status_write(54, STATUS_OWN, text);
    };
}

void status_headers()
{
    status_write(0, STATUS_BRIGHT, "           TICKER        ");
    status_write(27, STATUS_BRIGHT, "      Quotes : Script Line ");
}

void status_reading(const char* symbol)
{
    if (!shell.status_window) return;
    // Blank first: nothing of the last security may stay.
    char blanks[SCREEN_COLS + 1];
    std::memset(blanks, ' ', SCREEN_COLS);
    blanks[SCREEN_COLS] = '\0';
    status_write(0, STATUS_OWN, blanks);
    status_headers();
    show_script_line(0);
    char text[16];
    std::snprintf(text, sizeof text, "%-8.8s", symbol);
    status_write(0, STATUS_BRIGHT, "Reading  ");
    status_write(18, STATUS_SYMBOL, text);
}

void status_computing(int32_t k, int32_t n)
{
    if (!shell.status_window) return;
    char text[40];
    status_write(0, STATUS_COMPUTING, "Computing");
    // Right-aligned on column 31: a count of five digits keeps the blank
    // before "Quotes".
    std::snprintf(text, sizeof text, "%5d", run.quote_count);
    status_write(27, STATUS_OWN, text);
    if (n > 0) {
        std::snprintf(text, sizeof text, "%ld of %ld", static_cast<long>(k), static_cast<long>(n));
        status_write(60, STATUS_OWN, text);
    }
}

void status_paused(bool paused)
{
    if (paused) status_write(60, STATUS_PAUSED, "Paused-press a key");
    else status_write(60, STATUS_BRIGHT, "                  ");
}
