// Where the market-data and ticker-list modules send their complaints.
// Three channels: the system error report (text, ": ", the system's
// description of errno) and the console both go to standard error, plain
// messages to standard output.  The front end replaces them while the full
// screen is up, so nothing is written past the virtual screen.
#pragma once

struct PmlOutput {
    void (*error)(const char* text) = nullptr;    // nullptr = standard error
    void (*message)(const char* text) = nullptr;  // nullptr = standard output
};
extern PmlOutput pml_output;

// "text: description\n" for the current errno; a short read with errno 0
// (end of file) is described as "unexpected end of file".
void system_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A message for the console (standard error), sent as formatted.
void console_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A message for standard output, sent as formatted.
void plain_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
