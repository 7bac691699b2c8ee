// Start-up services: the command line, the fatal exit, the screen image,
// the run windows and the default-extension rule.
#include "shell/startup.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/config.h"
#include "base/output.h"
#include "machine/errors.h"
#include "pmachine/fast_paths.h"
#include "pmachine/pcode.h"
#include "shell/run.h"

// Turns the command line into a run and manages the screen around it. parse_command_line applies
// the switches and, when a script is named, opens the run windows, calls kelrun_main and exits
// with its outcome. The global shell carries the window handles and the plain flag between these
// steps, and plain must be settled before open_run_windows, which does nothing when it is set.
// While the windows are open, the error and pml sinks point at screen_output; close_run_windows
// puts the earlier ones back.
Shell shell;

const char* const usage_text =
    "Usage : KEL [-switches] scriptname tickername\n\n\t-c = CGA snow elimination\n\t-b = BIOS screen writing\n\t-m = "
    "force monochrome text attributes\n\t-d = diagnostics (QUIET_LEVEL 2)";

// Any code other than 0 and 2 prints the memory message, and the code becomes the exit status. The
// screen ends first so that the text reaches the normal terminal.
void fatal_exit(int code)
{
    if (code == 0) return;
    screen_end();
    std::fprintf(stderr, "\n%s\n", code == 2 ? usage_text : "Out of memory!");
    std::fflush(stderr);
    std::exit(code);
}

void read_engine_options()
{
    auto on = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v && std::strcmp(v, "0") != 0;
    };
    engine_options.one_by_one = on("KEL_ONE_BY_ONE");
    engine_options.literal_profit_test = on("KEL_LITERAL_PROFIT_TEST");
    const char* target = std::getenv("KEL_LANES_TARGET");
    std::snprintf(engine_options.lanes_target, sizeof engine_options.lanes_target, "%s", target ? target : "");
    if (!*engine_options.lanes_target) return;
    if (!engine_lanes_target(engine_options.lanes_target))
        std::fprintf(stderr, "KEL_LANES_TARGET=%s: no such lane kernels on this processor (avx512, avx2); "
                             "every security's calls are computed one at a time\n", target);
}

int scan_command_line(int argc, const char* const argv[], CommandLine* line)
{
    *line = CommandLine{};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) {
            line->help = true;
            continue;
        }
        // Only "-" starts switches: "/" starts an absolute path.
        if (arg[0] == '-') {
            for (const char* p = arg + 1; *p; ++p) {
                switch (std::tolower(static_cast<unsigned char>(*p))) {
                case 'b': line->bios = true; line->snow = false; break;
                case 'c': line->snow = true; line->bios = false; break;
                case 'm': line->monochrome = true; break;
                case 'd': line->diagnostics = true; break;
                case 'h': line->help = true; break;
                default: return 2;
                }
            }
            continue;
        }
        if (line->names == 2) return 2;
        (line->names == 0 ? line->script : line->ticker_list) = arg;
        ++line->names;
    }
    return 0;
}

void parse_command_line(int argc, const char* const argv[])
{
    CommandLine line;
    if (scan_command_line(argc, argv, &line) != 0) fatal_exit(2);
    if (line.help) {   // asked for: standard output, success
        std::printf("%s\n", usage_text);
        std::exit(0);
    }
    toolkit.video.bios = line.bios;
    toolkit.video.snow = line.snow;
    toolkit.video.monochrome = line.monochrome;
    shell.diagnostics = line.diagnostics;
    if (line.diagnostics) config.QUIET_LEVEL = 2;
    if (line.names == 0) return;

    // On a terminal the messages go out as in a pipe, so that the terminal
    // keeps them all; the status line is the only thing drawn.  Where it
    // cannot be drawn (input not a terminal, an unknown terminal type) the
    // run is a plain one: nothing of its output is missing.
    shell.plain = true;
    std::string error;
    if (isatty(STDOUT_FILENO) && screen_start_terminal(TerminalUse::BOTTOM_ROW, &error) == 0) {
        shell.plain = false;
        shell.status_only = true;
    }
    open_run_windows();
    const char* vector[3] = {argv[0], line.script.c_str(), line.ticker_list.c_str()};
    int16_t result = kelrun_main(line.names + 1, vector);
    end_command_line_screen();
    std::fflush(stdout);
    // A failed run must not look like success to a calling script.
    std::exit(result == 0 ? 0 : 1);
}

void end_command_line_screen()
{
    if (shell.plain || !screen_running()) return;
    std::fflush(stdout);
    if (shell.status_window && win_activate(shell.status_window) == 0) win_close();
    shell.status_window = 0;
    screen_end();
}

// The caller owns the image until restore_screen deletes it. The copy has to come before the
// clear, or the old contents would be lost.
ScreenImage* save_screen(int attr)
{
    auto* image = new (std::nothrow) ScreenImage(screen_copy());
    if (!image) fatal_exit(3);
    screen_clear(attr);
    win_gotoxy(0, 0);
    return image;
}

void restore_screen(ScreenImage* image)
{
    if (!image) return;
    screen_paste(*image);
    delete image;
}

namespace {

// The previous sinks, put back when the run windows close.
struct SavedSinks {
    void (*report)(const char*) = nullptr;
    void (*trace)(const char*) = nullptr;
    Complaints complaints;
};
SavedSinks saved_sinks;

}  // namespace

void screen_output(const char* text)
{
    if (shell.status_only) {
        std::fputs(text, stdout);
        std::fflush(stdout);
    } else if (shell.message_window) {
        win_activate(shell.message_window);
        win_print(text);
    } else if (shell.screen_sink) {
        shell.screen_sink(text);
    } else {
        win_print(text);
    }
}

void open_run_windows()
{
    if (shell.plain) return;
    if (shell.status_only) {
        // The status line alone, on the screen's bottom row: the reports
        // keep their channels, as in plain mode.
        shell.status_window = win_open(SCREEN_ROWS - 1, 0, SCREEN_ROWS - 1, SCREEN_COLS - 1, 5, 0x0F, 0x0E);
        screen_refresh();
        return;
    }
    shell.status_window = win_open(22, 0, 24, 79, 0, 0x0F, 0x0E);
    shell.message_window = win_open(0, 0, 21, 79, 0, 0x0F, 0x0E);
    // The whole run can be read back when it ends.
    win_keep_lines(RUN_WINDOW_LINES);
    // While the windows are up, every report lands in the message window.
    saved_sinks = {error_state.report, error_state.trace, output_channels.complaints};
    error_state.report = screen_output;
    error_state.trace = screen_output;
    output_channels.complaints.error = screen_output;
    output_channels.complaints.message = screen_output;
    screen_refresh();
}

void close_run_windows()
{
    if (shell.plain) return;
    if (shell.status_window && win_activate(shell.status_window) == 0) win_close();
    if (shell.status_only) {
        shell.status_window = 0;
        return;
    }
    if (shell.message_window && win_activate(shell.message_window) == 0) win_close();
    shell.status_window = shell.message_window = 0;
    error_state.report = saved_sinks.report;
    error_state.trace = saved_sinks.trace;
    output_channels.complaints = saved_sinks.complaints;
}

int16_t add_default_extension(std::string& name, const char* extension)
{
    // The search starts after the last slash so that dots in directory names do not count:
    // v1.2/run becomes v1.2/run.kel, while run.txt stays unchanged.
    size_t slash = name.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (name.find('.', start) == std::string::npos) name += extension;
    return 0;
}
