// The fast paths behind the engine's hooks: at each seam of run_ticker
// and call_builtin, the part of the fast paths that takes it.
#include "fast/fast.h"

#include "fast/group.h"
#include "fast/lean.h"
#include "fast/prefix.h"
#include "fast/rule_days.h"
#include "machine/machine.h"
#include "pmachine/builtins.h"
#include "pmachine/fast_paths.h"
#include "pmachine/pcode.h"
#include "pmachine/predefined.h"
#include "pmachine/stacks.h"
#include "pmachine/symtab.h"

namespace {

// What the hooks keep of the security being run.
struct SecurityState {
    const Facts* facts = nullptr;   // the program's, found at its first pass
    bool day_ready = false;         // the last full reset's binding holds for a day's reset
    bool by_rules = false;          // the rules may take the days after a test day
};
SecurityState security;

void begin_security()
{
    security = {};
    group_begin_pass();
    if (run.profit_test) prefix_begin_security(run.quote_count);
}

void begin_test_pass(bool days_may_be_skipped)
{
    prefix_begin_test_pass();
    security.by_rules = lean_execution() && days_may_be_skipped;
}

bool run_pass()
{
    if (!lean_execution()) return false;
    if (!security.facts) security.facts = &program_facts();
    execute_lean(*security.facts);
    return true;
}

// The reset before a test day in the lean execution: the predefined
// variables a day changes or the script may have changed, and the
// intermediate operands the program names (no other one is written).
// The first day takes the full reset; `day_ready` then says whether the
// symbols it found stay the ones (nothing in a pass changes them but a
// block left open, which takes the full reset again).
bool reset_day()
{
    if (!lean_execution()) return false;
    if (!security.day_ready || symtab.level > 1 || !security.facts) {
        reset_pmachine_core();
        security.day_ready = operands_known() && predefined_day_ready();
        return true;
    }
    define_predefined_day();
    reset_intermediate();
    pcode.pc = 0;
    const Facts& f = *security.facts;
    for (int16_t i = 0; i < f.temp_count; ++i) {
        f.temps[i]->type = REAL;
        f.temps[i]->length = 1;
    }
    return true;
}

int32_t after_day(int32_t day, int32_t last)
{
    if (!security.by_rules || day >= last || !security.facts) return day;
    return rule_days(*security.facts, day, last, security.by_rules);
}

bool call(Symbol* f, int16_t row, Symbol* const* a, int16_t n, CallAnswer& answer)
{
    const Builtin& b = *installed_row(row);
    const bool array = b.result == RESULT_ARRAY;
    if (prefix.active && array && prefix_serve(f, row, a, n)) {
        answer.pushed = true;
        return true;
    }
    // A call computed as written writes p (or reads p1): settle what is owed.
    if (array || b.reads_p1) {
        prefix_settle();
        if (array) {
            prefix_forget(run.p);
            prefix_forget(run.p1);
        }
    }
    if (prefix.active) ++prefix.literal;
    if (!array) return false;
    if (!prefix.active && group_call(f, row, a, answer.value, answer.from, answer.last_only)) return true;
    // In a profit test's plot pass the result is stored for the test pass.
    return prefix.keeping && prefix_keep(f, row, a, n);
}

}  // namespace

void install_fast_paths()
{
    fast_paths = {
        .begin_security = begin_security,
        .end_security = prefix_end,
        .begin_test_pass = begin_test_pass,
        .reset_day = reset_day,
        .run_pass = run_pass,
        .after_day = after_day,
        .call = call,
        .touch = prefix_touch,
        .write = note_write,
        .securities_ahead = group_securities_ahead,
    };
}
