// The program's output channels as every layer below the shell reaches
// them.  The shell installs its own at start-up (the message window, the
// output file, the status line); until then messages go to standard
// output and standard error, and script lines are not shown.
#pragma once
#include <cstdarg>
#include <cstdint>

struct OutputChannels {
    void (*print)(const char* format, va_list args) = nullptr;
    void (*console_err)(const char* format, va_list args) = nullptr;
    void (*show_script_line)(int16_t line) = nullptr;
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
