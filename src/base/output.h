// The program's output channels as every layer below the shell reaches
// them.  The shell installs its own at start-up (the message window, the
// output file, the status line); until then messages go to standard
// output and standard error, and script lines are not shown.
#pragma once
#include <cstdarg>
#include <cstdint>

// The complaints of the data sources, the ticker lists and the script
// reader, as whole texts: the full screen shows them in a box, a chart
// keeps them, a look-ahead load drops them.
struct Complaints {
    void (*error)(const char* text) = nullptr;    // nullptr = standard error
    void (*message)(const char* text) = nullptr;  // nullptr = standard output
};

struct OutputChannels {
    void (*print)(const char* format, va_list args) = nullptr;
    void (*console_err)(const char* format, va_list args) = nullptr;
    void (*show_script_line)(int16_t line) = nullptr;
    Complaints complaints;
};
extern OutputChannels output_channels;

// The default printer: format, expand tabs, show in the message window and
// copy into the output file.
void print_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The console's error channel: standard error, or the message window
// while the run windows are up (carriage returns dropped).
void console_err(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shows a script line number in the status line.
void show_script_line(int16_t line);

// "text: description\n" for the current errno, as a complaint's error; a
// short read with errno 0 (end of file) is described as "unexpected end of
// file".
void system_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A complaint's error (standard error), sent as formatted.
void console_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A complaint's message (standard output), sent as formatted.
void plain_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
