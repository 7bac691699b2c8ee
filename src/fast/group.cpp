// A group of securities' indicator calls computed together (see group.h).
#include "fast/group.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "fast/facts.h"
#include "fast/prefix.h"
#include "indicators/indicators.h"
#include "fast/lanes.h"
#include "machine/machine.h"
#include "machine/trace.h"
#include "pmachine/builtins.h"
#include "pmachine/pcode.h"
#include "pmachine/stacks.h"
#include "pmachine/tokens.h"

GroupCalls group_calls;

namespace {

using indicators::LaneCall;
using indicators::LaneKernel;
using indicators::LaneKernels;
using indicators::LANES;

static_assert(RunGroup::MAX_MEMBERS <= LANES, "a group's members fill one lane call");

using Kind = LaneKind;

// A call of the straight run that starts the program, and the group's
// results of it.
struct Site {
    int16_t call = -1;                  // the CALL's instruction
    Kind kind = Kind::RSI;
    int16_t row = -1;                   // the built-in's installed row
    const Symbol* period = nullptr;     // the constant period (macd: none)
    const Symbol* averaged = nullptr;   // mov: the quote array
    const Symbol* letter = nullptr;     // mov: the string constant of its letter
    uint32_t serial = 0;                // the group computed for (0: none)
    uint32_t ready = 0;                 // members whose results wait to be served
    int32_t look_back = INT32_MIN;
    // Only the value is read: nothing can read p or p1, and the call's
    // result goes to a single value (no instruction declares the target an
    // array).  The lanes then give their last elements only.
    bool last_only = false;
    std::vector<float> p[LANES], p1[LANES];
};

struct Plan {
    ProgramStamp stamp;   // the compile the plan was made for, as program_facts tells it
    std::vector<Site> sites;
    int8_t site_at[MAX_INSTRUCTIONS] = {};   // 1 + the site of a CALL, 0 for none
    // Nothing can read p or p1 but the built-ins that write them: no
    // instruction names them and nothing calls a built-in that reads p1
    // (macdtrigger).  A served call then need not write them.
    bool results_unread = false;
    bool pass = false;                       // this pass may serve calls
};
Plan plan;

constexpr size_t MAX_SITES = 16;

// The kind of call a built-in's row makes, if it is one with lane kernels.
bool kind_of(const Builtin* b, Kind& kind)
{
    if (!b) return false;
    const indicators::LaneKernels& k = indicators::lane_kernels();
    kind = b->lanes;
    switch (kind) {
    case Kind::RSI: return k.rsi;
    case Kind::CCI: return k.cci;
    case Kind::ADX: return k.adx;
    case Kind::MACD: return k.macd;
    case Kind::MOV: return k.mov_simple || k.mov_exponential;
    default: return false;
    }
}

// The site of PUSH slot; PUSH a1 .. an; CALL f, n; ASSIGN y at i, if it is
// one: f one of the built-ins with lane kernels, every argument a constant
// or quote array that nothing writes, y neither p, p1 nor a quote array
// (the calls read the quotes, and p, p1 are theirs).
bool site_at(const Facts& facts, int16_t i, Site& site)
{
    const Instruction* code = pcode.code;
    if (code[i].op != PUSH || !code[i].first) return false;
    int16_t args = 0;
    while (args < 3 && i + 1 + args < pcode.count && code[i + 1 + args].op == PUSH && code[i + 1 + args].first) ++args;
    const int16_t call = static_cast<int16_t>(i + 1 + args);
    if (call + 1 >= pcode.count || code[call].op != CALL || code[call].number != args) return false;
    const Instruction& assign = code[call + 1];
    if (assign.op != ASSIGN || !assign.first || quote_column(assign.first->name()) >= 0 || facts.names_result[call + 1] ||
        facts.names_result[i])
        return false;
    const int16_t row = builtin_row(code[call].first);
    if (!kind_of(installed_row(row), site.kind)) return false;
    for (int16_t k = 0; k < args; ++k)
        if (!unchanging(facts, code[i + 1 + k].first)) return false;
    const bool mov = site.kind == Kind::MOV;
    if (args != (site.kind == Kind::MACD ? 0 : mov ? 3 : 1)) return false;
    if (mov) {
        if (quote_column(code[i + 1].first->name()) < 0) return false;
        site.averaged = code[i + 1].first;
        site.period = code[i + 2].first;
        site.letter = code[i + 3].first;
    } else if (args == 1) {
        site.period = code[i + 1].first;
    }
    site.call = call;
    site.row = row;
    return true;
}

// The plan of the compiled program: the sites of the straight run of call
// assignments (and declarations of arrays) from its first instruction
// (jumps only go forward, so that run is taken once, in order, on every
// pass).  Made at the start of a pass, where the program's facts are
// those its execution uses (the symbols' arena moves while it runs).
void make_plan()
{
    const Facts& facts = program_facts();
    if (plan.stamp == facts.stamp) return;
    plan.stamp = facts.stamp;
    plan.sites.clear();
    std::memset(plan.site_at, 0, sizeof plan.site_at);
    for (int16_t i = 0; i < pcode.count && plan.sites.size() < MAX_SITES;) {
        const Instruction& in = pcode.code[i];
        if (in.op == ARRAY && in.first && quote_column(in.first->name()) < 0 && !facts.names_result[i]) {
            ++i;   // a declaration
            continue;
        }
        Site site;
        if (!site_at(facts, i, site)) break;
        i = static_cast<int16_t>(site.call + 2);
        plan.sites.push_back(std::move(site));
    }
    for (size_t s = 0; s < plan.sites.size(); ++s) plan.site_at[plan.sites[s].call] = static_cast<int8_t>(s + 1);
    plan.results_unread = !run.profit_test;   // a profit test's test days read the kept results
    for (int16_t i = 0; i < pcode.count; ++i) {
        const Instruction& in = pcode.code[i];
        if (facts.names_result[i]) plan.results_unread = false;
        if (in.op != CALL) continue;
        const Builtin* b = installed_row(builtin_row(in.first));
        if (!b || b->reads_p1 ||
            std::binary_search(facts.written.begin(), facts.written.end(), in.first))
            plan.results_unread = false;
    }
    for (Site& site : plan.sites) {
        const Symbol* target = pcode.code[site.call + 1].first;
        site.last_only = plan.results_unread;
        for (int16_t i = 0; i < pcode.count; ++i)
            if (pcode.code[i].op == ARRAY && pcode.code[i].first == target) site.last_only = false;
    }
}

// A lane kernel and what a call costs with it, in nanoseconds: the
// built-in's for one security a day, a lane call's for all its lanes a day
// (with every element, and with each lane's value only), and a lane call's
// whatever its length.  Measured on an x86-64 with AVX-512 over random
// walks in cents (bench/lanes_bench.cpp, cases of 5,000 and of 100
// quotes); docs/performance.md tells how.  Fixed, so that the same group
// of the same script always takes the same path.
struct LaneRow {
    LaneKernel indicators::LaneKernels::*kernel;
    double built_in_day, lanes_day, lanes_last_only_day, lane_call;
};
constexpr LaneRow MOV_SIMPLE_LANES{&LaneKernels::mov_simple, 1.0, 2.2, 1.45, 90};
constexpr LaneRow MOV_EXPONENTIAL_LANES{&LaneKernels::mov_exponential, 3.5, 3.45, 3.2, 70};
constexpr LaneRow MACD_LANES{&LaneKernels::macd, 3.7, 5.8, 3.4, 110};
constexpr LaneRow RSI_LANES{&LaneKernels::rsi, 3.5, 18.0, 7.4, 450};
constexpr LaneRow CCI_LANES{&LaneKernels::cci, 5.1, 12.6, 10.1, 150};
constexpr LaneRow ADX_LANES{&LaneKernels::adx, 6.8, 18.1, 16.4, 160};
// A built-in's call whatever its length, and one column's day padded.
constexpr double BUILT_IN_CALL = 60;
constexpr double PAD_DAY = 0.35;

// The lane call of `site` as call_builtin would make it for every member:
// its kernel's row, the period and the arrays it reads; nullptr when the
// arguments are not what the kernels take without a complaint (the call
// as written then reports it) or no kernel computes the case.
const LaneRow* lane_row_of(const Site& site, int16_t& n, int& averaged)
{
    n = 0;
    averaged = -1;
    if (site.period) {
        const OperandKind kind = operand_kind(site.period);
        if (kind != OperandKind::REAL && kind != OperandKind::INTEGER) return nullptr;
        n = operand_int(site.period);
    }
    const LaneRow* row = nullptr;
    switch (site.kind) {
    case Kind::RSI: row = &RSI_LANES; break;
    case Kind::CCI: row = &CCI_LANES; break;
    case Kind::ADX: row = &ADX_LANES; break;
    case Kind::MACD: row = &MACD_LANES; break;
    case Kind::MOV:
        if (operand_kind(site.averaged) != OperandKind::ARRAY || operand_kind(site.letter) != OperandKind::STRING)
            return nullptr;
        averaged = quote_column(site.averaged->name());
        switch (operand_text(site.letter)[0]) {
        case 'E': case 'e': row = &MOV_EXPONENTIAL_LANES; break;
        case 'S': case 's': row = &MOV_SIMPLE_LANES; break;
        default: return nullptr;
        }
        break;
    case Kind::NONE: return nullptr;
    }
    return indicators::lane_kernels().*row->kernel ? row : nullptr;
}

// How far each member's columns are padded in this group.
struct Padding {
    uint32_t serial = 0;
    int32_t to[LANES][MEMBER_COLUMNS] = {};
};
Padding padding;

// a[N..to-1] := a[N-2], a[N-3], .. a[0], a[1], .. a[N-1], a[N-2], .. and
// so on, for N >= 2.
void pad(float* a, int32_t N, int32_t to)
{
    for (int32_t i = N; i < to;) {
        for (int32_t j = N - 2; j >= 0 && i < to; --j) a[i++] = a[j];
        for (int32_t j = 1; j < N && i < to; ++j) a[i++] = a[j];
    }
}

// The columns a site's kernel reads, -1 for none.
struct Used {
    int column[3];
};
Used used_columns(const Site& site, int averaged)
{
    const bool ranges = site.kind == Kind::CCI || site.kind == Kind::ADX;
    return {{averaged >= 0 ? averaged : CLOSES, ranges ? HIGHS : -1, ranges ? LOWS : -1}};
}

// One lane call of the site for the members `whose` (the longest first),
// the floating-point traps held: a fault raised in it discards all of it,
// and those members' calls are then computed at their own time.
void compute_lanes(Site& site, LaneKernel kernel, int16_t n, int averaged, const int16_t* whose, int32_t count)
{
    LaneCall call;
    call.n = n;
    call.count = count;
    call.N = run_group.members[whose[0]].quote_count;
    // Each lane's value is the element of its own last quote (0: N - 1).
    call.last_only = site.last_only;
    for (int32_t lane = 0; lane < count; ++lane) {
        const int32_t own = run_group.members[whose[lane]].quote_count;
        call.last[lane] = own == call.N ? 0 : own - 1;
    }
    // A shorter member's inputs are padded: the lane's first elements do
    // not depend on what follows them.  The padding is the member's own
    // quotes read back and forth from its last: a flat tail would send
    // the kernels' averages down towards 0, where they take their slow
    // steps, for days nobody reads.
    const size_t room = static_cast<size_t>(run.capacity);
    const Used used = used_columns(site, averaged);
    for (int32_t lane = 0; lane < count; ++lane) {
        GroupMember& m = run_group.members[whose[lane]];
        for (int column : used.column) {
            if (column < 0) continue;
            int32_t& padded = padding.to[whose[lane]][column];
            if (padded >= call.N) continue;
            pad(m.columns[column], m.quote_count, call.N);
            padded = call.N;
        }
        call.a[lane] = m.columns[averaged >= 0 ? averaged : CLOSES];
        call.h[lane] = m.columns[HIGHS];
        call.l[lane] = m.columns[LOWS];
        call.c[lane] = m.columns[CLOSES];
        try {
            std::vector<float>& p = site.p[whose[lane]];
            if (p.size() < room) p.resize(room);
            call.p[lane] = p.data();
            if (site.kind == Kind::MACD) {
                std::vector<float>& p1 = site.p1[whose[lane]];
                if (p1.size() < room) p1.resize(room);
                call.p1[lane] = p1.data();
            }
        } catch (const std::bad_alloc&) {
            return;   // no room for the results: these calls as written
        }
    }
    bool fault = false;
    uint32_t done = 0;
    ++group_calls.lane_calls;
    {
        TrapsHeld held;
        done = kernel(call);
        fault = held.raised();
    }
    if (fault) {
        ++group_calls.refused;
        return;
    }
    site.look_back = call.look_back;
    for (int32_t lane = 0; lane < count; ++lane)
        if (done >> lane & 1) site.ready |= 1u << whose[lane];
}

// What padding member k's columns that `used` names to `to` days costs.
double padding_cost(int16_t k, const Used& used, int32_t to)
{
    double days = 0;
    for (int column : used.column) {
        if (column < 0) continue;
        const int32_t padded = std::max<int32_t>(run_group.members[k].quote_count, padding.to[k][column]);
        days += std::max(0, to - padded);
    }
    return days * PAD_DAY;
}

// The site's call for the members of the group.  A lane call costs the
// longest lane's length whatever the others', so the members are taken
// longest first in runs that each make one lane call, or one by one by
// the built-in at their own time, whichever the fixed costs say costs
// least (a group of securities of very different lengths would otherwise
// pay for its longest in every lane).  What it depends on is known before
// any call: the kind of call, the members' lengths, the padding already
// done in the group and whether the lanes give their values only.
void compute_site(Site& site)
{
    site.serial = run_group.serial;
    site.ready = 0;
    int16_t n = 0;
    int averaged = -1;
    const LaneRow* row = lane_row_of(site, n, averaged);
    if (!row) return;
    const LaneKernel kernel = indicators::lane_kernels().*row->kernel;
    if (padding.serial != run_group.serial) padding = {.serial = run_group.serial};
    const int32_t from = std::max<int32_t>(2, prefix_stable_from(site.row, n));
    int16_t order[LANES];
    int32_t count = 0;
    for (int16_t k = 0; k < run_group.count; ++k) {
        const GroupMember& m = run_group.members[k];
        if (m.computed() && m.quote_count >= from) order[count++] = k;
    }
    auto length = [](int16_t k) { return run_group.members[k].quote_count; };
    std::stable_sort(order, order + count, [&](int16_t a, int16_t b) { return length(a) > length(b); });
    const Used used = used_columns(site, averaged);
    const double lane_day = site.last_only ? row->lanes_last_only_day : row->lanes_day;
    // cost[i]: the least cost of members i and after; lanes_to[i]: the end
    // of the run from i made in one lane call, i itself for none.
    double cost[LANES + 1];
    int32_t lanes_to[LANES];
    cost[count] = 0;
    for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t N = length(order[i]);
        cost[i] = BUILT_IN_CALL + N * row->built_in_day + cost[i + 1];
        lanes_to[i] = i;
        double lanes = row->lane_call + N * lane_day;
        for (int32_t j = i + 1; j <= count; ++j) {
            lanes += padding_cost(order[j - 1], used, N);
            if (lanes + cost[j] < cost[i]) {
                cost[i] = lanes + cost[j];
                lanes_to[i] = j;
            }
        }
    }
    for (int32_t i = 0; i < count;) {
        if (lanes_to[i] == i) {
            ++i;
            continue;
        }
        compute_lanes(site, kernel, n, averaged, order + i, lanes_to[i] - i);
        i = lanes_to[i];
    }
}

}  // namespace

void group_begin_pass()
{
    // A profit test's calls are the group's only in its plot pass, where
    // the prefix evaluation keeps them for the test days.
    plan.pass = !(run.profit_test && engine_options.literal_profit_test) && !tracing() && !engine_options.one_by_one;
    if (plan.pass) make_plan();
}

int16_t group_securities_ahead()
{
    return plan.pass && !plan.sites.empty() ? RunGroup::MAX_MEMBERS : 1;
}

namespace {

// The site of the call being made, when the plan has one there.
Site* planned_site(const Symbol* f, int16_t row)
{
    const int16_t pc = pcode.pc;
    if (!plan.pass || pc < 0 || pc >= MAX_INSTRUCTIONS) return nullptr;
    const int s = plan.site_at[pc];
    if (s == 0 || f != pcode.code[pc].first) return nullptr;
    Site& site = plan.sites[static_cast<size_t>(s - 1)];
    return site.row == row ? &site : nullptr;
}

// Member k's call at the site served from its lane, if it can be; `from`
// its result's elements (the last alone where the site's lanes give only
// that: `last_only`).
bool serve(Site& site, int16_t k, float& value, const float*& from, bool& last_only)
{
    const int32_t N = run.active_length;
    if (k < 0 || N != run_group.members[k].quote_count || N != run.quote_count) return false;
    if (site.averaged) {
        // The quotes the lanes read are the ones the call would read.
        const int column = quote_column(site.averaged->name());
        if (operand_kind(site.averaged) != OperandKind::ARRAY || operand_elements(site.averaged) != run_column(column))
            return false;
    }
    if (site.serial != run_group.serial) compute_site(site);
    if (!(site.ready >> k & 1)) return false;
    site.ready &= ~(1u << k);   // served once a pass
    from = site.p[k].data();
    if (!plan.results_unread) {
        std::memcpy(run.p, from, static_cast<size_t>(N) * sizeof(float));
        if (site.kind == Kind::MACD) std::memcpy(run.p1, site.p1[k].data(), static_cast<size_t>(N) * sizeof(float));
    }
    if (site.look_back != INT32_MIN) indicators::raise_look_back(site.look_back);
    value = site.p[k][static_cast<size_t>(N - 1)];
    last_only = site.last_only;
    ++group_calls.served;
    return true;
}

}  // namespace

bool group_call(Symbol* f, int16_t row, Symbol* const* a, float& value, const float*& from, bool& last_only)
{
    Site* site = planned_site(f, row);
    if (!site) return false;
    if (!serve(*site, run_group.current, value, from, last_only)) value = invoke_builtin(f, row, a);
    return true;
}
