// The run driver: one entry for every run (command line, menu, selection),
// the run state every subsystem reads, and the run's message printer.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "pml/datasource.h"

// The message printer: every result and warning of a run goes through the
// current one (run.printer).
using Printer = void (*)(const char* format, ...);

struct Run {
    // The nine quote arrays, each `capacity` reals; element 0 the oldest quote.
    float* o = nullptr;
    float* h = nullptr;
    float* l = nullptr;
    float* c = nullptr;
    float* v = nullptr;
    float* oi = nullptr;
    float* dates = nullptr;
    float* p = nullptr;     // the result array of array-valued built-ins
    float* p1 = nullptr;    // the spare array (macd's signal line)

    int16_t capacity = 0;              // length of every quote array
    int16_t requested_quotes = 0;      // MAX_QUOTES or #max_quotes
    int16_t quote_count = 0;           // quotes loaded for the current security
    int16_t active_length = 0;         // elements the built-ins read and write
    int16_t look_back = 2;             // longest period asked for, only raised
    int16_t profit_test = 0;           // set by #profit_test
    int16_t trace_level = 0;           // the run's copy of QUIET_LEVEL
    int16_t first_ticker = 1;
    int16_t last_ticker = 0;
    int16_t list_tickers_found = 0;
    int16_t declared_array_limit = 10;

    SecurityRecord current;            // the security being computed
    std::string script_name;
    FILE* output_file = nullptr;       // #output_file's copy of the messages
    Printer printer = nullptr;         // nullptr until a run installs one
};

// How the run driver reaches the language and the report.  The program's
// entries install the real engine (install_engine); tests install their own.
struct RunHooks {
    int16_t (*compile)(const char* path, uint16_t symbol_table_size) = nullptr;
    void (*run_ticker)() = nullptr;
    void (*free_declared_arrays)() = nullptr;
    void (*reset_report)() = nullptr;
    int32_t (*symbol_heap_high)() = nullptr;
};
extern RunHooks run_hooks;
void install_engine();
extern Run run;

// The run driver's entry: argv = {program name, script, ticker list}, argc 2 or 3.
int16_t kelrun_main(int argc, const char* argv[]);

// The default printer: format, expand tabs, show in the message window and
// copy into the output file.
void print_message(const char* format, ...);

// Prints through the current printer (print_message when none is installed).
template <typename... Args>
void print_run(const char* format, Args... args)
{
    (run.printer ? run.printer : print_message)(format, args...);
}

// Shows a script line number in the status line.
void show_script_line(int16_t line);
