// The averages family's lane kernels: mov(a, n, 'S'), mov(a, n, 'E') and
// macd(), eight securities at a time, one in each lane of the vectors of
// the target lanes.cpp picked.
//
// Every lane takes the built-in's own steps (averages_steps.h) in the same
// order and precision: the simple average's float total and division are
// IEEE float operations, the same in a lane as alone; an exponential step
// is the double sum E beta + alpha x (both products exact), rounded to
// float on the bits (kept_floats) where every lane is clear of float
// midpoints (or +-0), and where one is not, each lane is settled as the
// built-in settles it (smooth_settled), in a cold function.
//
// The loop takes eight days at a time: the eight lanes' inputs of those
// days loaded and transposed in registers (8 x 8), so that one register
// holds one day of every lane, the eight steps, and their results
// transposed back and stored into each lane's p (p1).  The transposes do
// not wait on the recurrence, so they run in the time its chain leaves
// free.  Lanes past `count` compute lane 0's quotes again (no extra cold
// steps, no other values) into a work array that nothing reads.
//
// Where only each lane's value is wanted (LaneCall::last_only), the days
// take the averages' steps alone, every one of them as before (the value
// depends on each), and nothing is transposed back nor stored: the simple
// average's division, the difference of macd's averages and its whole
// signal line are computed for element N - 1 only, or not at all.  What
// is left out raises no floating-point trap that the steps kept do not (a
// group's call is discarded on one): the division of a float total by n
// and the conversion of a float kept in double raise none.  A lane may
// want an earlier element (LaneCall::last: a shorter security's last, its
// inputs padded): the block of eight days that holds it takes the whole
// mode's result for those days into registers, and that lane's element
// alone is stored; the other blocks are left as they are.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast/lanes_averages.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "indicators/averages_steps.h"
#include "fast/lanes_hwy.h"

HWY_BEFORE_NAMESPACE();
namespace indicators {
namespace HWY_NAMESPACE {

#if KEL_LANES_FIT
#include "indicators/averages_steps_inl.h"

namespace {

// A kernel's days from `from` to `to` (exclusive), eight at a time:
// step.day<Shown>(x, old, o, o1) takes one day of every lane, x its input
// and old the input `step.n` days before it (where Step::trailing), and
// gives its results o (where Step::outputs is 1 or 2) and o1 (where it is
// 2); with no outputs nothing is stored, but the eight days that hold one
// of `want`'s days give o (Shown) and store it there.
template <class Step>
HWY_INLINE void over_days(const Lanes& lanes, int32_t from, int32_t to, Step& step, Wanted* want = nullptr)
{
    constexpr bool shown = Step::outputs >= 1;
    const VF zero = hn::Zero(DF());
    VF x[8], old[8], o[8], o1[8];
    for (int j = 0; j < 8; ++j) old[j] = o1[j] = zero;
    int32_t i = from;
    int32_t wanted = shown ? INT32_MAX : want->day[want->next];
    for (; i + 8 <= to; i += 8) {
        load_days(lanes.in, i, x);
        if constexpr (Step::trailing) load_days(lanes.in, i - step.n, old);
        if (!shown && wanted < i + 8) [[unlikely]] {
#pragma GCC unroll 8
            for (int j = 0; j < 8; ++j) step.template day<true>(x[j], old[j], o[j], o1[j]);
            want->store(i, i + 8, o);
            wanted = want->day[want->next];
            continue;
        }
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) step.template day<shown>(x[j], old[j], o[j], o1[j]);
        if constexpr (Step::outputs >= 1) store_days(lanes.out, i, o);
        if constexpr (Step::outputs == 2) store_days(lanes.out1, i, o1);
    }
    if (i >= to) return;
    const int32_t rest = to - i;
    load_days(lanes.in, i, x, rest);
    if constexpr (Step::trailing) load_days(lanes.in, i - step.n, old, rest);
    if (!shown && wanted < to) {
        for (int j = 0; j < rest; ++j) step.template day<true>(x[j], old[j], o[j], o1[j]);
        want->store(i, to, o);
        return;
    }
    for (int j = 0; j < rest; ++j) step.template day<shown>(x[j], old[j], o[j], o1[j]);
    if constexpr (Step::outputs == 0) return;
    for (int j = rest; j < 8; ++j) o[j] = o1[j] = zero;
    store_days(lanes.out, i, o, rest);
    if constexpr (Step::outputs == 2) store_days(lanes.out1, i, o1, rest);
}

// An exponential average's step in every lane; E is kept in double (a
// float's value) from step to step.
struct Smoothing {
    float beta, alpha;

    // The lanes of a doubtful sum, each as the built-in takes it.
    [[gnu::noinline, gnu::cold]] Wide settle(const Wide& E, const Wide& s, const Wide& x) const
    {
        HWY_ALIGN double Es[LANES], ss[LANES], xs[LANES];
        store_wide(E, Es);
        store_wide(s, ss);
        store_wide(x, xs);
        for (int k = 0; k < LANES; ++k)
            ss[k] = clear_of_midpoints(ss[k]) ? float_precision(ss[k])
                                              : smooth_settled(Es[k], beta, alpha, static_cast<float>(xs[k]), ss[k]);
        return load_wide(ss);
    }

    HWY_INLINE Wide step(const Wide& E, const Wide& x) const
    {
        const Wide s = smooth_sum(E, wide_of(beta), wide_of(alpha), x);
        if (!all_clear(s) && any_doubtful(s)) [[unlikely]] return settle(E, s, x);
        return kept_floats(s);
    }
};

// What every kernel does first: the look-back, and the zero result where
// the period cannot be filled (in last_only, values_before has written
// it).  False when the lanes are done with that.
bool averages_begin(LaneCall& call, int32_t look_back, int32_t filled_from)
{
    call.look_back = look_back;
    if (filled_from <= call.N) return true;
    if (!call.last_only)
        for (int k = 0; k < call.count; ++k) std::fill(call.p[k], call.p[k] + call.N, 0.0f);
    return false;
}

// mov e's day: E := E beta + alpha x, shown as its float (Shown).
template <bool Shown>
struct ExponentialDay {
    static constexpr bool trailing = false;
    static constexpr int outputs = Shown ? 1 : 0;
    Smoothing e;
    Wide E;
    int32_t n = 0;

    template <bool Show>
    HWY_INLINE void day(VF x, VF, VF& o, VF&)
    {
        E = e.step(E, wide(x));
        if constexpr (Show) o = narrow(E);
    }
};

template <bool LastOnly>
uint32_t mov_exponential_lanes(LaneCall& call)
{
    const int32_t n = call.n, N = call.N;
    if (!usable(call) || n < 1) return 0;
    // Seeded with the first element; the elements before n - 1 (and
    // element 0 for every n) stay 0.
    const int32_t shown_from = std::max(1, n - 1);
    Wanted want;
    const uint32_t last = LastOnly ? values_before(call, shown_from, want) : 0;
    if (!averages_begin(call, n, n)) return (1u << call.count) - 1;
    const Lanes lanes(call, call.a);
    const float alpha = store(LD(2) / (n + 1));
    ExponentialDay<!LastOnly> day{{store(1 - LD(alpha)), alpha}, wide(lanes.day(0))};
    over_days(lanes, 1, N, day, &want);
    if constexpr (LastOnly) store_values(call, last, narrow(day.E));
    else lanes.zero(lanes.out, 0, shown_from);
    return lanes.live;
}

// mov s's day: the running total in float as the built-in keeps it, the
// element `n` days back taken out where Leaving, and its average (Shown).
template <bool Leaving, bool Shown>
struct SimpleDay {
    static constexpr bool trailing = Leaving;
    static constexpr int outputs = Shown ? 1 : 0;
    VF divisor, T;
    int32_t n;

    template <bool Show>
    HWY_INLINE void day(VF x, VF old, VF& o, VF&)
    {
        if constexpr (Leaving) T = simple_moved(T, x, old);
        else T = hn::Add(T, x);
        if constexpr (Show) o = hn::Div(T, divisor);
    }
};

template <bool LastOnly>
uint32_t mov_simple_lanes(LaneCall& call)
{
    const int32_t n = call.n, N = call.N;
    if (!usable(call) || n < 1) return 0;
    Wanted want;
    // The first average is element n - 1's.
    const uint32_t last = LastOnly ? values_before(call, n - 1, want) : 0;
    if (!averages_begin(call, n, n)) return (1u << call.count) - 1;
    const Lanes lanes(call, call.a);
    const VF divisor = hn::Set(DF(), static_cast<float>(n));
    SimpleDay<false, !LastOnly> filling{divisor, hn::Zero(DF()), n};
    over_days(lanes, 0, n, filling, &want);
    SimpleDay<true, !LastOnly> moving{divisor, filling.T, n};
    over_days(lanes, n, N, moving, &want);
    if constexpr (LastOnly) store_values(call, last, hn::Div(moving.T, divisor));
    else lanes.zero(lanes.out, 0, n - 1);
    return lanes.live;
}

// macd's days: both averages from element 1; from element 25 (Phase 1)
// their difference, which seeds the signal line; from element 26 (Phase 2)
// the signal line's step over it.  Phase -1 takes the averages alone (for
// last_only).
struct MacdState {
    Smoothing fast, slow, signal;
    Wide F, S, T;
};

template <int Phase>
struct MacdDay {
    static constexpr bool trailing = false;
    static constexpr int outputs = Phase < 0 ? 0 : 2;
    MacdState m;
    int32_t n = 0;

    // Phase -1 gives the difference where it is shown.
    template <bool Show>
    HWY_INLINE void day(VF x, VF, VF& o, VF& o1)
    {
        const Wide w = wide(x);
        m.F = m.fast.step(m.F, w);
        m.S = m.slow.step(m.S, w);
        if constexpr (Show) o = hn::Sub(narrow(m.F), narrow(m.S));
        if constexpr (Phase < 0) return;
        if constexpr (Phase == 1) m.T = wide(o);
        if constexpr (Phase == 2) m.T = m.signal.step(m.T, wide(o));
        o1 = narrow(m.T);
    }
};

template <bool LastOnly>
uint32_t macd_lanes(LaneCall& call)
{
    const int32_t N = call.N;
    if (!usable(call)) return 0;
    for (int k = 0; k < call.count && !LastOnly; ++k)
        if (!call.p1[k]) return 0;
    // p from element 25 on and p1 from element 33 on.
    Wanted want;
    const uint32_t last = LastOnly ? values_before(call, 25, want) : 0;
    call.look_back = 34;
    const Lanes lanes(call, call.a);
    const float a1 = store(0.15), a2 = store(0.075), a3 = store(0.2);
    const Wide first = wide(lanes.day(0));
    const MacdState start{{store(1 - LD(a1)), a1}, {store(1 - LD(a2)), a2}, {store(1 - LD(a3)), a3},
                          first,                   first,                   wide_of(0)};
    if constexpr (LastOnly) {
        MacdDay<-1> averages{start};
        over_days(lanes, 1, N, averages, &want);
        // What is left out raises no trap that these steps and the last
        // difference do not: each average is a float (a step that rounds
        // past the floats raises the overflow itself); two averages of the
        // same finite closes differ by less than the greatest of them, so
        // no difference and no signal step overflows; and an average once
        // infinite stays so (or turns NaN in a step that raises the invalid
        // operation), so the last difference is invalid wherever an earlier
        // one was (it is formed in every lane, stored or not).
        if (N > 25) store_values(call, last, hn::Sub(narrow(averages.m.F), narrow(averages.m.S)));
        return lanes.live;
    }
    MacdDay<0> averages{start};
    over_days(lanes, 1, std::min(N, 25), averages);
    MacdDay<1> seed{averages.m};
    over_days(lanes, 25, std::min(N, 26), seed);
    MacdDay<2> days{seed.m};
    over_days(lanes, 26, N, days);
    lanes.zero(lanes.out, 0, 25);
    lanes.zero(lanes.out1, 0, 33);
    return lanes.live;
}

// A kernel of the table: the lanes' every element, or their values alone.
template <uint32_t (*Whole)(LaneCall&), uint32_t (*Value)(LaneCall&)>
uint32_t by_call(LaneCall& call)
{
    return call.last_only ? Value(call) : Whole(call);
}

}  // namespace
#endif  // KEL_LANES_FIT

void averages_lane_kernels(LaneKernels& k)
{
#if KEL_LANES_FIT
    k.mov_exponential = by_call<mov_exponential_lanes<false>, mov_exponential_lanes<true>>;
    k.mov_simple = by_call<mov_simple_lanes<false>, mov_simple_lanes<true>>;
    k.macd = by_call<macd_lanes<false>, macd_lanes<true>>;
#else
    (void)k;
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace indicators
HWY_AFTER_NAMESPACE();
