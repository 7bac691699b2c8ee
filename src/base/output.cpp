/*
 * Formats messages and routes them to whatever the shell has installed in output_channels. The
 * print and console channels receive the format with its arguments, while the complaint sinks take
 * finished text, so complaints are formatted here first. The channels are looked up at every call,
 * so one may be swapped between two messages.
 */
#include "base/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

OutputChannels output_channels;

namespace {

// Through the channel, or to `otherwise` while the shell has installed none.
void pass(void (*channel)(const char*, va_list), FILE* otherwise, const char* format, va_list args)
{
    if (channel)
        channel(format, args);
    else
        std::vfprintf(otherwise, format, args);
}

// A complaint through its sink, or to `otherwise` while none is set.
void send(void (*sink)(const char*), FILE* otherwise, const char* text)
{
    if (sink) {
        sink(text);
    } else {
        // The text is already formatted: fputs keeps a % in it from being read as a conversion.
        std::fputs(text, otherwise);
        std::fflush(otherwise);
    }
}

void send_formatted(void (*sink)(const char*), FILE* otherwise, const char* format, va_list args)
{
    char text[512];
    // A longer text is cut to 511 characters.
    std::vsnprintf(text, sizeof text, format, args);
    send(sink, otherwise, text);
}

}  // namespace

void print_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    pass(output_channels.print, stdout, format, args);
    va_end(args);
}

void console_err(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    pass(output_channels.console_err, stderr, format, args);
    va_end(args);
}

void show_script_line(int16_t line)
{
    if (output_channels.show_script_line) output_channels.show_script_line(line);
}

void system_error(const char* format, ...)
{
    // Saved first, because the formatting below may change errno.
    int error = errno;
    char text[512];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) length = 0;
    // vsnprintf returns the length the full text would have had, say 600; without the clamp the
    // description would be written past the buffer.
    if (length >= static_cast<int>(sizeof text)) length = sizeof text - 1;
    std::snprintf(text + length, sizeof text - length, ": %s\n", error ? std::strerror(error) : "unexpected end of file");
    send(output_channels.complaints.error, stderr, text);
}

void console_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    send_formatted(output_channels.complaints.error, stderr, format, args);
    va_end(args);
}

void plain_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    send_formatted(output_channels.complaints.message, stdout, format, args);
    va_end(args);
}
