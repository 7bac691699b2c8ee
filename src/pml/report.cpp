// The market-data modules' message channels.
#include "pml/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Formats printf-style messages into 512-byte stack buffers and hands them to a sink in
// pml_output, or to stderr or stdout when that sink is null. Errors and console messages share one
// sink; plain messages have their own. A sink must copy text it keeps, as the buffer dies on
// return.
PmlOutput pml_output;

namespace {

void send(void (*sink)(const char*), FILE* fallback, const char* text)
{
    if (sink) {
        sink(text);
    } else {
        fputs(text, fallback);
        fflush(fallback);
    }
}

void send_formatted(void (*sink)(const char*), FILE* fallback, const char* format, va_list args)
{
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    send(sink, fallback, text);
}

}  // namespace

void system_error(const char* format, ...)
{
    // Saved first, because the formatting calls below may change errno.
    int error = errno;
    char text[512];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) length = 0;
    // vsnprintf returns the untruncated length: 600 becomes 511, so the remaining size below is 1
    // instead of wrapping around.
    if (length >= static_cast<int>(sizeof text)) length = sizeof text - 1;
    snprintf(text + length, sizeof text - length, ": %s\n",
             error ? strerror(error) : "unexpected end of file");
    send(pml_output.error, stderr, text);
}

void console_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    send_formatted(pml_output.error, stderr, format, args);
    va_end(args);
}

void plain_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    send_formatted(pml_output.message, stdout, format, args);
    va_end(args);
}
