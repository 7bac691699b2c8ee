#include "base/output.h"

#include <cstdio>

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
