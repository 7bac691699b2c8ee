// The run driver: one entry for every run (command line, menu, selection),
// filling in the machine's state (machine/machine.h) for each security, and
// the run's message printer behind the output channels (base/output.h).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "pml/datasource.h"

// How the run driver reaches the language and the report.  The program's
// entries install the real engine (install_engine); tests install their own.
struct RunHooks {
    int16_t (*compile)(const char* path, uint16_t symbol_table_size) = nullptr;
    void (*run_ticker)() = nullptr;
    void (*free_declared_arrays)() = nullptr;
    void (*reset_report)() = nullptr;
    int32_t (*symbol_heap_high)() = nullptr;
    // How many securities the engine wants read ahead, together, for the
    // compiled script (1: one at a time); asked after the first security.
    int16_t (*securities_ahead)() = nullptr;
};
extern RunHooks run_hooks;
void install_engine();
// The engine's fast paths (src/fast), where the build has them; without
// them every script runs the plain way.  install_engine calls it, and so
// does every test process.
void install_engine_fast_paths();
// The lane kernels of the target named (KEL_LANES_TARGET): false where
// there are none (read_engine_options says so).
bool engine_lanes_target(const char* target);

// The run driver's entry: argv = {program name, script, ticker list}, argc 2 or 3.
int16_t kelrun_main(int argc, const char* argv[]);

// Points the output channels at the message window, the output file and
// the status line (install_engine and kelrun_main do it).
void install_output_channels();

// The status line, row 0 of the status window; nothing without one.
void status_headers();                     // the column headers
void status_reading(const char* symbol);   // cleared, the headers, "Reading", the symbol
// "Computing", the quotes and, when the run knows how many securities it
// reaches (n > 0), "k of n" for the k-th of them.
void status_computing(int32_t k, int32_t n);
void status_paused(bool paused);

// ---- the rest of the run driver ----------------------------------------

// Every security the run will reach, found before the first one runs, in
// the order the run reaches them: the securities of every directory (only
// those the ticker list names, when there is one, up to where the list is
// used up).
struct PlannedSecurity {
    int slot;                  // MSP_DATA_DIRn
    SecurityRecord record;     // as read_security delivered it
};
struct RunPlan {
    std::vector<PlannedSecurity> securities;
    int32_t last_computed = -1;    // the one that runs with last_ticker, -1 none
    int missing_slot = -1;         // the directory that cannot be opened: the run ends there
    bool empty[5] = {};            // directories that delivered no security
};

// What the driver keeps besides the seam's Run: names, its own buffers and
// the things tests replace.
struct RunDriver {
    std::string ticker_list_name;
    float* intermediate[10] = {};          // the pmachine's intermediate arrays
    RunPlan plan;
    size_t next = 0;                       // the plan's next security
    size_t place = 0;                      // run.current's place in the plan, from 1
    volatile int break_requested = 0;      // SIGINT in plain mode
    // A key typed during a run pauses it; a chart's own run leaves keys
    // queued for the chart, which reads them once the run is over.
    bool keys_pause = true;
    // Bytes of memory available; tests inject their own.
    int64_t (*free_memory)() = nullptr;    // nullptr = what the system reports
};
extern RunDriver run_driver;


// The quote capacity for `free_bytes` of memory and the requested limit:
// free / 72 (saturating at 65535), then / 10 * 9, at most `requested`
// (a negative request counts as 0) and at most 32767.
int16_t quote_capacity(int64_t free_bytes, int16_t requested);
void alloc_quote_arrays();
void free_quote_arrays();

// Steps 1 to 3 of print_message: format, expand tabs, show; no file copy.
void print_to_screen(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Copies `source` into `destination` expanding tabs (stops every
// tab_width columns, counted from the start of the text) until size - 1
// columns are used.  Returns the part of `source` that did not fit, or
// nullptr.  The destination is always terminated.
const char* expand_tabs(char* destination, const char* source, int tab_width, int size);

// The other output channels of a run.  While the run windows are up both go
// to the message window (not into the output file); otherwise console_out
// writes standard output and console_err standard error ("directly to the
// console"; carriage returns dropped).  console_err is in base/output.h.
void console_out(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The floating-point fault report: prints it, restores the terminal and
// ends the program with the low byte of -code.  Installed for SIGFPE.
[[noreturn]] void math_error_handler(int signal, int code);
void install_math_error_handler();
// The floating-point traps are on only while a script executes.
void math_traps_on();
void math_traps_off();

