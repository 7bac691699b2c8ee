// Floating-point faults during script execution: the traps, and the report
// that ends the program (there is no recovery point for them).
#include <fenv.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "machine/errors.h"
#include "shell/run.h"
#include "shell/startup.h"
#include "toolkit/screen.h"

namespace {

// A row pairs a fault code with the name math_error_handler prints; the code also sets the exit
// status.
struct MathError {
    int code;
    const char* name;
};
constexpr MathError math_errors[] = {
    {0x7e, "INT OVER FLOW\t "}, {0x7f, "INT DIV BY 0\t "}, {0x81, "INVALID\t "},
    {0x83, "ZERO DIVIDE\t "},   {0x84, "OVERFLOW\t "},     {0x85, "UNDERFLOW\t "},
    {0x86, "INEXACT\t "},       {0x87, "STACKFAULT\t "},   {0x8c, "EXPLICITGEN "},
};

// Underflow and inexact stay untrapped: ordinary rounding raises inexact, so trapping it would
// stop nearly any calculation.
constexpr int TRAPS = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;

// A cause not listed gives 0, which matches no row of math_errors and is reported as UNKNOWN.
int fault_code(int si_code)
{
    switch (si_code) {
    case FPE_FLTDIV: return 0x83;
    case FPE_FLTOVF: return 0x84;
    case FPE_FLTINV: return 0x81;
    case FPE_FLTUND: return 0x85;
    case FPE_FLTRES: return 0x86;
    case FPE_INTDIV: return 0x7f;
    case FPE_INTOVF: return 0x7e;
    }
    return 0;
}

void on_fpe(int signal, siginfo_t* info, void*)
{
    math_error_handler(signal, fault_code(info ? info->si_code : 0));
}

}  // namespace

void math_error_handler(int, int code)
{
    const char* name = "UNKNOWN";
    for (const MathError& e : math_errors)
        if (e.code == code) name = e.name;
    // Traps go off first, so that arithmetic during the closing down cannot fault again before the
    // report is out.
    fedisableexcept(TRAPS);
    // _exit flushes no stdio buffers, so the script's output must be written out here or its tail
    // is lost.
    if (run.output_file) {
        std::fflush(run.output_file);
        std::fclose(run.output_file);
        run.output_file = nullptr;
    }
    end_command_line_screen();
    screen_end();
    // The report bypasses stdio through write; text still buffered has to go out ahead of it.
    std::fflush(stdout);
    char text[600];
    int n = std::snprintf(text, sizeof text,
                          "A '%s' Math Error (code %x) has occurred\n"
                          "while processing symbol '%s' "
                          "in KELSL script file %s, line %d.\n"
                          "KEL cannot continue. Fix the problem and try again.\n",
                          name, code, run.current.symbol, run.script_name.c_str(), error_state.line);
    // snprintf returns the length it wanted, not what it stored: with a long script name 700
    // becomes 599.
    if (n > static_cast<int>(sizeof text) - 1) n = sizeof text - 1;
    if (n > 0 && write(STDOUT_FILENO, text, static_cast<size_t>(n)) < 0) {
        // nothing more can be done
    }
    // The status is the low byte of the negated code: 0x83 gives 0x7d, 125.
    _exit(-code & 0xFF);
}

void install_math_error_handler()
{
    struct sigaction action = {};
    action.sa_sigaction = on_fpe;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
}

void math_traps_on()
{
    // Stale flags are cleared before unmasking, since one left by earlier arithmetic could trap at
    // once.
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(TRAPS);
}

// Also called when a ScriptError leaves the script early, so calling it twice must stay harmless.
void math_traps_off()
{
    fedisableexcept(TRAPS);
    feclearexcept(FE_ALL_EXCEPT);
}
