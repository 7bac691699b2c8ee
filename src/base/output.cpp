#include "base/output.h"

#include <cstdio>

OutputChannels output_channels;

void print_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (output_channels.print)
        output_channels.print(format, args);
    else
        std::vfprintf(stdout, format, args);
    va_end(args);
}

void console_err(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (output_channels.console_err)
        output_channels.console_err(format, args);
    else
        std::vfprintf(stderr, format, args);
    va_end(args);
}

void show_script_line(int16_t line)
{
    if (output_channels.show_script_line) output_channels.show_script_line(line);
}
