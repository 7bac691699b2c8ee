// kel's start-up and the services the front end shares with it: the fatal
// exit, the screen image, the run windows, the default-extension rule and
// the command line.
#pragma once
#include <cstdint>
#include <string>

#include "toolkit/screen.h"

struct Shell {
    int status_window = 0;      // the run windows while they are open
    int message_window = 0;
    bool plain = false;         // standard output is not a terminal: no windows
    // A command-line run on a terminal: its messages go out as in plain
    // mode, into the terminal's scrollback; only the status line is drawn,
    // on the terminal's bottom row, and keys are read.
    bool status_only = false;
    bool config_found = false;  // kel.cnf could be read at start-up
    bool diagnostics = false;   // -d: QUIET_LEVEL 2 over every read of kel.cnf
    // Where standard-output and console text goes while the full screen is
    // up and no run windows are open (the front end's error box);
    // nullptr = the active window.
    void (*screen_sink)(const char* text) = nullptr;
};
extern Shell shell;

// Prints the message of `code` and ends the program with it: 2 the usage
// text, 3 "Out of memory!".  Code 0 returns at once.
void fatal_exit(int code);
extern const char* const usage_text;

// The switches and names of the command line.
struct CommandLine {
    bool bios = false, snow = false, monochrome = false, diagnostics = false;
    bool help = false;           // -h or --help: the usage text, nothing run
    std::string script;          // empty: start the menu
    std::string ticker_list;
    int names = 0;
};
// Fills engine_options (pmachine/fast_paths.h) from the environment: each switch
// is on when its variable is set and neither empty nor "0";
// KEL_LANES_TARGET names the instruction set whose lane kernels the calls
// take (none where the processor lacks it, with a message).  The program's
// entry reads them once, before anything runs.
void read_engine_options();

// 0, or 2 for an unknown switch letter or a third name (nothing is run).
int scan_command_line(int argc, const char* const argv[], CommandLine* line);
// Applies the switches; with a script named, runs it and ends the program
// (exit code 0 when the run driver returned 0, else 1).  Returns when no
// script was named.
void parse_command_line(int argc, const char* const argv[]);

// The end of a command-line run on a terminal: the status line is cleared
// and the terminal goes back to normal, the prompt below the messages.
void end_command_line_screen();

// Copies the whole screen, then clears it to blanks in `attr`.
ScreenImage* save_screen(int attr);
void restore_screen(ScreenImage* image);   // and releases it

// The status window (rows 22-24) and the message window (rows 0-21); the
// message window is active.  In plain mode neither is drawn; for a
// command-line run on a terminal only the status line, on the bottom row.
void open_run_windows();
void close_run_windows();
// The lines of a run the message window keeps, to be read back at its end.
constexpr int RUN_WINDOW_LINES = 100000;
// Sends text of the standard-output channels to the screen while it is up.
void screen_output(const char* text);

// Appends `extension` (".kel") when the last path component has no dot.
int16_t add_default_extension(std::string& name, const char* extension);
