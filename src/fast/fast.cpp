// The fast paths behind the engine's hooks: at each seam of run_ticker
// and call_builtin, the part of the fast paths that takes it.
#include "fast/fast.h"

#include "fast/facts.h"
#include "fast/group.h"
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
    bool by_rules = false;   // the rules may take the days after a test day
};
SecurityState security;

void begin_security()
{
    security = {};
    group_begin_pass();
    if (run.profit_test) prefix_begin_security(run.quote_count);
}

void begin_test_pass()
{
    prefix_begin_test_pass();
    security.by_rules = fast_execution();
}

int32_t after_day(int32_t day, int32_t last)
{
    if (!security.by_rules || day >= last) return day;
    return rule_days(program_facts(), day, last, security.by_rules);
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
    if (!run.profit_test && group_call(f, row, a, answer.value, answer.from, answer.last_only)) return true;
    // In a profit test's plot pass the result is stored for the test pass.
    answer.pushed = prefix.keeping && prefix_keep(f, row, a, n);
    return answer.pushed;
}

}  // namespace

void install_fast_paths()
{
    fast_paths = {
        .begin_security = begin_security,
        .end_security = prefix_end,
        .begin_test_pass = begin_test_pass,
        .after_day = after_day,
        .call = call,
        .touch = prefix_touch,
        .write = note_write,
        .securities_ahead = group_securities_ahead,
    };
}
