// The averages family's lane kernels: mov(a, n, 'S'), mov(a, n, 'E') and
// macd(), eight securities at a time, one in each lane of an AVX-512
// register.
//
// Every lane takes the built-in's own steps (averages.cpp) in the same
// order and precision: the simple average's float total and division are
// IEEE float operations, the same in a lane as alone; an exponential step
// is the double sum E beta + alpha x (both products exact) with the test
// for float midpoints of rounds_as_written, rounded to float on the bits
// (float_precision) where every live lane is clear, and where one is not,
// that lane alone is taken as the built-in takes it (rounds_as_written,
// then the long double as written), in a cold function.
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
#include <algorithm>
#include <cstdint>
#include <vector>

#include "indicators/indicators.h"
#include "indicators/lanes_families.h"

#include "indicators/lanes_simd.h"

namespace indicators {

#ifdef KEL_LANES_AVX512

namespace {

using LD = long double;

#define KEL_AVX512 KEL_LANES_TARGET

constexpr __mmask8 every_lane = 0xff;   // the mask of all eight lanes

// clear_of_midpoints of each lane, as both_clear takes it (indicators.h):
// each 32-bit word masked, moved by a constant and compared with its bound
// (signed); a lane is clear when its low word's bit is set and its high
// word's is not.  Two bits a lane, both 0 where it is clear.
KEL_AVX512 inline uint32_t doubtful_words(__m512d s)
{
    using namespace clear_words;
    const __m512i keep = _mm512_set4_epi32(high, low, high, low);
    const __m512i shift = _mm512_set4_epi32(word_shift, below_shift, word_shift, below_shift);
    const __m512i bound = _mm512_set4_epi32(word_bound, below_bound, word_bound, below_bound);
    const __m512i key = _mm512_add_epi32(_mm512_and_si512(_mm512_castpd_si512(s), keep), shift);
    return static_cast<uint32_t>(_mm512_cmpgt_epi32_mask(key, bound)) ^ 0x5555u;
}

// Both bits of each lane in `lanes`, for doubtful_words.
constexpr uint32_t words_of(uint32_t lanes)
{
    uint32_t w = 0;
    for (int k = 0; k < LANES; ++k)
        if (lanes >> k & 1) w |= 3u << (2 * k);
    return w;
}

// The same for a mask of lanes: each lane's bit spread to its two.
constexpr uint32_t words_of_mask(uint32_t lanes)
{
    lanes = (lanes | lanes << 4) & 0x0f0fu;
    lanes = (lanes | lanes << 2) & 0x3333u;
    lanes = (lanes | lanes << 1) & 0x5555u;
    return lanes * 3;
}
static_assert(words_of_mask(0xff) == words_of(0xff) && words_of_mask(0x5a) == words_of(0x5a));

// Where the lanes past `count` write, kept from call to call.
struct AveragesLanes {
    std::vector<float> unread;
};
AveragesLanes averages_lanes;

// The lanes of a call: its inputs and outputs, the lanes past `count`
// reading lane 0's inputs and writing where nothing reads.
struct Lanes {
    int32_t count, N;
    uint32_t live;         // the lanes in use
    uint32_t live_words;   // and their words_of
    const float* in[LANES];
    float* out[LANES];
    float* out1[LANES];

    Lanes(const LaneCall& call, const float* const* inputs)
        : count(call.count), N(call.N), live((1u << call.count) - 1), live_words(words_of(live))
    {
        float* unread = room(averages_lanes.unread, N);
        for (int k = 0; k < LANES; ++k) {
            in[k] = inputs[k < count ? k : 0];
            out[k] = k < count ? call.p[k] : unread;
            out1[k] = k < count && call.p1[k] ? call.p1[k] : unread;
        }
    }

    // Element i of every lane.
    KEL_AVX512 __m256 day(int32_t i) const
    {
        return _mm256_set_ps(in[7][i], in[6][i], in[5][i], in[4][i], in[3][i], in[2][i], in[1][i], in[0][i]);
    }

    // Elements [from, to) of every live lane's output := 0.
    void zero(float* const* to_, int32_t from, int32_t to) const
    {
        for (int k = 0; k < count; ++k) std::fill(to_[k] + from, to_[k] + std::min(to, N), 0.0f);
    }
};

// r[j] := element at + j of every lane, for j < 8 (`part` the j read; the
// others are 0).
KEL_AVX512 inline void load_days(const float* const* in, int32_t at, __mmask8 part, __m256 r[8])
{
    for (int k = 0; k < 8; ++k) r[k] = _mm256_maskz_loadu_ps(part, in[k] + at);
    transpose8(r);
}

// Element at + j of every lane := r[j], for the j in `part`.
KEL_AVX512 inline void store_days(float* const* out, int32_t at, __mmask8 part, __m256 r[8])
{
    transpose8(r);
    for (int k = 0; k < 8; ++k) _mm256_mask_storeu_ps(out[k] + at, part, r[k]);
}

// With last_only, the lanes that want an element before N - 1 (and past
// the zeros before a kernel's first result), by day, for over_days.
struct Wanted {
    int32_t day[LANES + 1];   // ascending, INT32_MAX past the last
    float* to[LANES];         // where each one's value goes
    int lane[LANES];
    int next = 0;             // the first not yet stored

    // The wanted days in [at, end), end <= at + 8: their lanes of
    // o[day - at].
    KEL_AVX512 void store(int32_t at, int32_t end, const __m256 o[8])
    {
        for (; day[next] < end; ++next) {
            alignas(32) float value[LANES];
            _mm256_store_ps(value, o[day[next] - at]);
            *to[next] = value[lane[next]];
        }
    }
};

// A kernel's days from `from` to `to` (exclusive), eight at a time:
// step.day<Shown>(x, old, o, o1) takes one day of every lane, x its input
// and old the input `step.n` days before it (where Step::trailing), and
// gives its results o (where Step::outputs is 1 or 2) and o1 (where it is
// 2); with no outputs nothing is stored, but the eight days that hold one
// of `want`'s days give o (Shown) and store it there.
template <class Step>
KEL_AVX512 inline void over_days(const Lanes& lanes, int32_t from, int32_t to, Step& step, Wanted* want = nullptr)
{
    constexpr bool shown = Step::outputs >= 1;
    __m256 x[8], old[8] = {}, o[8], o1[8] = {};
    int32_t i = from;
    int32_t wanted = shown ? INT32_MAX : want->day[want->next];
    for (; i + 8 <= to; i += 8) {
        load_days(lanes.in, i, every_lane, x);
        if constexpr (Step::trailing) load_days(lanes.in, i - step.n, every_lane, old);
        if (!shown && wanted < i + 8) [[unlikely]] {
#pragma GCC unroll 8
            for (int j = 0; j < 8; ++j) step.template day<true>(x[j], old[j], o[j], o1[j]);
            want->store(i, i + 8, o);
            wanted = want->day[want->next];
            continue;
        }
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) step.template day<shown>(x[j], old[j], o[j], o1[j]);
        if constexpr (Step::outputs >= 1) store_days(lanes.out, i, every_lane, o);
        if constexpr (Step::outputs == 2) store_days(lanes.out1, i, every_lane, o1);
    }
    if (i >= to) return;
    const int32_t rest = to - i;
    const auto part = static_cast<__mmask8>((1u << rest) - 1);
    load_days(lanes.in, i, part, x);
    if constexpr (Step::trailing) load_days(lanes.in, i - step.n, part, old);
    if (!shown && wanted < to) {
        for (int j = 0; j < rest; ++j) step.template day<true>(x[j], old[j], o[j], o1[j]);
        want->store(i, to, o);
        return;
    }
    for (int j = 0; j < rest; ++j) step.template day<shown>(x[j], old[j], o[j], o1[j]);
    if constexpr (Step::outputs == 0) return;
    for (int j = rest; j < 8; ++j) o[j] = o1[j] = _mm256_setzero_ps();
    store_days(lanes.out, i, part, o);
    if constexpr (Step::outputs == 2) store_days(lanes.out1, i, part, o1);
}

// The conversions between eight floats and eight doubles (exact both
// ways here), in their zero-masking form: GCC 12's plain forms warn of an
// undefined operand they pass themselves.

KEL_AVX512 inline __m512d wide(__m256 x)
{
    return _mm512_maskz_cvtps_pd(every_lane, x);
}

KEL_AVX512 inline __m256 narrow(__m512d x)
{
    return _mm512_maskz_cvtpd_ps(every_lane, x);
}

// float_precision of each lane.
KEL_AVX512 inline __m512d kept_floats(__m512d s)
{
    const __m512i bits = _mm512_add_epi64(_mm512_castpd_si512(s), _mm512_set1_epi64(int64_t(1) << 28));
    return _mm512_castsi512_pd(_mm512_and_si512(bits, _mm512_set1_epi64(~((int64_t(1) << 29) - 1))));
}

// An exponential average's step, store(LD(E) * beta + LD(alpha) * x), in
// every lane; E is kept in double (a float's value) from step to step.
struct Smoothing {
    float beta, alpha;

    // The lanes whose sum is not clear of midpoints (their bits set in
    // `doubtful`, two a lane), as the built-in takes them; the others keep r.
    [[gnu::noinline, gnu::cold]] KEL_AVX512 __m512d settle(__m512d E, __m512d s, __m512d x, uint32_t doubtful,
                                                           __m512d r) const
    {
        alignas(64) double Es[8], ss[8], xs[8], rs[8];
        _mm512_store_pd(Es, E);
        _mm512_store_pd(ss, s);
        _mm512_store_pd(xs, x);
        _mm512_store_pd(rs, r);
        for (int k = 0; k < 8; ++k) {
            if (!(doubtful >> (2 * k) & 3)) continue;
            float f;
            if (!rounds_as_written(ss[k], f))
                f = store(LD(static_cast<float>(Es[k])) * beta + LD(alpha) * static_cast<float>(xs[k]));
            rs[k] = f;
        }
        return _mm512_load_pd(rs);
    }

    // `live`: words_of the lanes in use.  A lane whose input is +-0 (macd's
    // signal line over a difference of 0, as on a security that does not
    // move, or an average of prices of 0) has s = E beta + (+-0) exact, and
    // the long double expression exact and equal to it, signs included: its
    // float is s rounded once to nearest, which the conversion gives in the
    // subnormal floats too (where such a signal line decays).  Those lanes
    // are settled here, not by the built-in's step.  An s of +-0, whatever
    // x, is already r (kept_floats keeps it, and the long double expression
    // is the same zero: its two exact products cancel or are both 0), so
    // that a lane at 0 every day keeps the step's own latency.
    KEL_AVX512 __m512d step(__m512d E, __m512d x, uint32_t live) const
    {
        const __m512d s = _mm512_add_pd(_mm512_mul_pd(E, _mm512_set1_pd(beta)), _mm512_mul_pd(_mm512_set1_pd(alpha), x));
        const __m512d r = kept_floats(s);
        if (uint32_t doubtful = doubtful_words(s) & live) [[unlikely]] {
            // Both words of +-0, masked as doubtful_words masks them, are 0
            // (and only those of +-0: s is 0 or at least 2^-150).
            using namespace clear_words;
            doubtful &= ~uint32_t(_mm512_testn_epi32_mask(_mm512_castpd_si512(s), _mm512_set4_epi32(high, low, high, low)));
            if (doubtful == 0) return r;
            const __mmask8 zero = _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_EQ_OQ);
            const __m512d settled = _mm512_mask_blend_pd(zero, r, wide(narrow(s)));
            doubtful &= ~words_of_mask(zero);
            if (doubtful != 0) [[unlikely]]
                return settle(E, s, x, doubtful, settled);
            return settled;
        }
        return r;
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

// last_only's wanted elements: lane k's element last[k] (N - 1 where it is
// 0).  Those before `shown_from` (where the kernel's result is 0) are
// written here, those past it and before N - 1 go into `want`; the bits of
// the lanes that want element N - 1 past it are returned, for
// store_values.
uint32_t values_before(const LaneCall& call, int32_t shown_from, Wanted& want)
{
    uint32_t last = 0;
    int m = 0;
    for (int k = 0; k < call.count; ++k) {
        const int32_t w = call.wanted(k);
        if (w < shown_from) {
            call.p[k][w] = 0.0f;
        } else if (w == call.N - 1) {
            last |= 1u << k;
        } else {
            int at = m++;
            for (; at > 0 && want.day[at - 1] > w; --at) {
                want.day[at] = want.day[at - 1];
                want.to[at] = want.to[at - 1];
                want.lane[at] = want.lane[at - 1];
            }
            want.day[at] = w;
            want.to[at] = call.p[k] + w;
            want.lane[at] = k;
        }
    }
    want.day[m] = INT32_MAX;
    return last;
}

// last_only's result: element N - 1 of each lane in `done` := its lane of v.
KEL_AVX512 void store_values(const LaneCall& call, uint32_t done, __m256 v)
{
    alignas(32) float value[LANES];
    _mm256_store_ps(value, v);
    for (int k = 0; k < call.count; ++k)
        if (done >> k & 1) call.p[k][call.N - 1] = value[k];
}

// The call's lanes and lengths are in range, and in last_only every lane's
// wanted element.
bool usable(const LaneCall& call)
{
    if (call.count < 1 || call.count > LANES || call.N < 1) return false;
    for (int k = 0; k < call.count && call.last_only; ++k)
        if (!call.wants_in_call(k)) return false;
    return true;
}

// mov e's day: E := E beta + alpha x, shown as its float (Shown).
template <bool Shown>
struct ExponentialDay {
    static constexpr bool trailing = false;
    static constexpr int outputs = Shown ? 1 : 0;
    Smoothing e;
    uint32_t live;
    __m512d E;
    int32_t n = 0;

    template <bool Show>
    KEL_AVX512 void day(__m256 x, __m256, __m256& o, __m256&)
    {
        E = e.step(E, wide(x), live);
        if constexpr (Show) o = narrow(E);
    }
};

template <bool LastOnly>
KEL_AVX512 uint32_t mov_exponential_lanes(LaneCall& call)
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
    ExponentialDay<!LastOnly> day{{store(1 - LD(alpha)), alpha}, lanes.live_words, wide(lanes.day(0))};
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
    __m256 divisor, T;
    int32_t n;

    template <bool Show>
    KEL_AVX512 void day(__m256 x, __m256 old, __m256& o, __m256&)
    {
        T = _mm256_add_ps(T, x);
        if constexpr (Leaving) T = _mm256_sub_ps(T, old);
        if constexpr (Show) o = _mm256_div_ps(T, divisor);
    }
};

template <bool LastOnly>
KEL_AVX512 uint32_t mov_simple_lanes(LaneCall& call)
{
    const int32_t n = call.n, N = call.N;
    if (!usable(call) || n < 1) return 0;
    Wanted want;
    // The first average is element n - 1's.
    const uint32_t last = LastOnly ? values_before(call, n - 1, want) : 0;
    if (!averages_begin(call, n, n)) return (1u << call.count) - 1;
    const Lanes lanes(call, call.a);
    const __m256 divisor = _mm256_set1_ps(static_cast<float>(n));
    SimpleDay<false, !LastOnly> filling{divisor, _mm256_setzero_ps(), n};
    over_days(lanes, 0, n, filling, &want);
    SimpleDay<true, !LastOnly> moving{divisor, filling.T, n};
    over_days(lanes, n, N, moving, &want);
    if constexpr (LastOnly) store_values(call, last, _mm256_div_ps(moving.T, divisor));
    else lanes.zero(lanes.out, 0, n - 1);
    return lanes.live;
}

// macd's days: both averages from element 1; from element 25 (Phase 1)
// their difference, which seeds the signal line; from element 26 (Phase 2)
// the signal line's step over it.  Phase -1 takes the averages alone (for
// last_only).
struct MacdState {
    Smoothing fast, slow, signal;
    uint32_t live;   // words_of the lanes in use
    __m512d F, S, T;
};

template <int Phase>
struct MacdDay {
    static constexpr bool trailing = false;
    static constexpr int outputs = Phase < 0 ? 0 : 2;
    MacdState m;
    int32_t n = 0;

    // Phase -1 gives the difference where it is shown.
    template <bool Show>
    KEL_AVX512 void day(__m256 x, __m256, __m256& o, __m256& o1)
    {
        const __m512d w = wide(x);
        m.F = m.fast.step(m.F, w, m.live);
        m.S = m.slow.step(m.S, w, m.live);
        if constexpr (Show) o = _mm256_sub_ps(narrow(m.F), narrow(m.S));
        if constexpr (Phase < 0) return;
        if constexpr (Phase == 1) m.T = wide(o);
        if constexpr (Phase == 2) m.T = m.signal.step(m.T, wide(o), m.live);
        o1 = narrow(m.T);
    }
};

template <bool LastOnly>
KEL_AVX512 uint32_t macd_lanes(LaneCall& call)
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
    const __m512d first = wide(lanes.day(0));
    const MacdState start{{store(1 - LD(a1)), a1},
                          {store(1 - LD(a2)), a2},
                          {store(1 - LD(a3)), a3},
                          lanes.live_words,
                          first,
                          first,
                          _mm512_setzero_pd()};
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
        if (N > 25) store_values(call, last, _mm256_sub_ps(narrow(averages.m.F), narrow(averages.m.S)));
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
template <LaneKernel Whole, LaneKernel Value>
uint32_t by_call(LaneCall& call)
{
    return call.last_only ? Value(call) : Whole(call);
}

}  // namespace

#endif  // KEL_LANES_AVX512

void averages_lane_kernels(LaneKernels& k)
{
#ifdef KEL_LANES_AVX512
    k.mov_exponential = by_call<mov_exponential_lanes<false>, mov_exponential_lanes<true>>;
    k.mov_simple = by_call<mov_simple_lanes<false>, mov_simple_lanes<true>>;
    k.macd = by_call<macd_lanes<false>, macd_lanes<true>>;
#else
    (void)k;
#endif
}

}  // namespace indicators
