// The cci family's lane kernel: cci(n) of up to eight securities at once,
// each in one lane of the registers.
//
// Each lane takes the built-in's steps (averages.cpp) in the built-in's
// order and precision: the typical price store((LD(h) + l + c) / 3); the
// running total T of the typical prices, a float add and then the typical
// price leaving the window subtracted unrounded, store(LD(T) - LD(tp));
// the window's mean m = T / n, the deviation |m - tp| and the difference
// tp - m, floats; the running total V of the deviations, V + dev - the
// deviation leaving the window, two float operations; md = V / n, and the
// index store(LD(df) / (LD(md) * 0.015)), 0 where md is 0.  Elements 0 to
// 2n - 3 are 0.
//
// The two long double expressions are computed in double, as the built-in
// does, and kept where rounds_as_written's quick test vouches for them:
// the leaving typical price stands as its double (exact to a few units when
// h, l and c are all at least 0) while the total stays at least as large as
// it, and the index as df / (md * 0.015).  Ties on float midpoints, frequent
// on prices in cents, are settled in the lanes where the double is exact
// (then the long double is exact too, and both round to even): a typical
// price whose double is exactly a third of an exact sum, and a total less
// such a price whose double difference is exact.  So are the days of a
// security that does not move, every day of a suspension: typical prices of
// 0 (exact), an md of 0 (the index 0) and a difference of +-0 (the index
// +-0), which the quick tests would refuse.  A lane and day that fails
// every test is taken again on its own, as written, in a cold function,
// and its values put back into the lanes.  A typical price the quick test cannot
// vouch for is computed as written and stands as 2^120, which fails the
// total's test wherever it leaves the window.
//
// The lanes keep the floats in a ymm register (eight floats) and the doubles
// in a zmm register (eight doubles).  The inputs are read eight days at a time
// and turned in registers so that each register holds one day of the eight
// securities; the results are turned back the same way.  A block of eight days
// is loaded, checked, turned into typical prices and stepped through in
// registers, its loops unrolled.  The typical prices, their doubles and the
// deviations live in rings of a power of two days, at least n + 8, so that
// the window's far end is still there and the rings stay in the first-level
// cache.
//
// kel runs scripts with traps for a zero divisor, overflow and invalid
// operations, and the caller holds them while the lanes run: a flag raised in
// any lane discards every lane's results.  So nothing is computed that the
// built-in would not compute, on values the built-in would not see: a lane
// whose highs, lows or closes reach 2^100 in magnitude (NaN and the
// infinities among them) is left undone from the block where they first do,
// before anything of that block is computed, and becomes a copy of a done
// lane (its inputs, totals and rings) so that it computes nothing of its
// own.  On the others the typical prices are within +-2^100, so the totals (at
// most 2^15 prices each), the mean and the deviations stay below 2^117.  A
// price that stands as 2^120 makes a total below 2^121 in magnitude, still a
// float, and values from it that stay within the floats and doubles until the
// step as written replaces them; the index is converted to float with its
// flags suppressed (one past the floats becomes an infinity, refused by the
// index's test) and one that fails its test is replaced.  The index's
// divisor is md * 0.015 + 2^-300 (no division by zero; see the built-in's
// cci_floor), which leaves every md other than 0 as it is.
//
// A call for each lane's value only (last_only) takes the same steps but
// leaves out the index of every day no lane wants (the mean deviation, the
// difference and the division, their tests, the results turned and
// stored), and writes each lane's wanted element alone: N - 1, or the
// last day of a shorter security whose inputs the caller padded.  The built-in computes those
// indices, and one past the floats raises the overflow its script is
// stopped for: a lane and day whose index might pass the floats (a
// deviation of more than 2^(96 - ceil(log2 n)) times the deviations' total)
// is taken as written, index included, so that the same flag is raised.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "indicators/indicators.h"
#include "fast/lanes_families.h"

#include "fast/lanes_simd.h"

#if defined(KEL_LANES_AVX512)
#define KEL_CCI_LANES 1
// GCC 12's AVX-512 intrinsics start their unused result lanes from a
// variable initialised with itself, which its uninitialised-use warnings
// report at every call of them here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#endif

namespace indicators {

#ifdef KEL_CCI_LANES

#define KEL_AVX512 KEL_LANES_TARGET
// The steps of a block are inlined whatever their size, so that the days'
// registers are never stored to pass them.
#define KEL_AVX512_INLINE KEL_AVX512 inline __attribute__((always_inline))

namespace {

using LD = long double;

constexpr double cci_factor = 0.015;   // the built-in's 64-bit constant
constexpr double cci_floor = 0x1p-300;
constexpr double no_shortcut = 0x1p120;
constexpr uint32_t moderate_limit = 0x71800000;   // 2^100, as float bits

// One day of the eight lanes.
struct alignas(32) DayFloats {
    float lane[LANES];
};
struct alignas(64) DayDoubles {
    double lane[LANES];
};

// Work rings kept from call to call.
struct CciLanesScratch {
    std::vector<DayFloats> typical, deviations;
    std::vector<DayDoubles> typical_kept;
    std::vector<uint8_t> exact;
};
CciLanesScratch cci_lanes_scratch;

// What the steps read: every lane's inputs (a lane left undone reads a
// done lane's), the rings, and the period.
struct CciLanes {
    const float* h[LANES];
    const float* l[LANES];
    const float* c[LANES];
    DayFloats* tp;      // the typical prices
    DayDoubles* tq;     // the doubles that stand for them, or no_shortcut
    DayFloats* dev;     // the deviations, 0 before element n - 1
    uint8_t* exact;     // a bit a lane: the double is the typical price itself
    int32_t ring;       // the rings' length less one (a power of two less one)
    int32_t n;
    float divisor;
    int32_t reach;      // (96 - ceil(log2 n)) << 23: see step<false>
};

// The lanes of x whose 29 bits below a float's 24 lie more than 64 from a
// midpoint.  Those bits are all in the low word of each double: the eight
// low words are taken into one ymm register and tested there.
KEL_AVX512_INLINE __mmask8 far_lanes(__m512d x)
{
    __m256i low = _mm512_cvtepi64_epi32(_mm512_castpd_si512(x));
    __m256i below = _mm256_sub_epi32(_mm256_and_si256(low, _mm256_set1_epi32((1 << 29) - 1)), _mm256_set1_epi32((1 << 28) - 64));
    return _mm256_cmpgt_epu32_mask(below, _mm256_set1_epi32(128));
}

// x rounded to float without raising a flag (a value past the floats
// becomes an infinity), and in `clear` the lanes that rounds_as_written's
// quick test vouches for: x far from a midpoint, its float finite and more
// than 2^-126 in magnitude.  Such a float comes only from an x past 2^-126
// and below 2^128 less half a unit, where x's own exponent is a normal
// float's and the midpoint test looks at the floats' own grid; an x that
// rounds to 2^-126 itself, to 0 or to a subnormal is refused (the quick
// test refuses those too, or some of them: never one it would accept
// wrongly).
KEL_AVX512_INLINE __m256 float_of(__m512d x, __mmask8& clear)
{
    __m256 f = _mm512_cvt_roundpd_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(f), _mm256_set1_epi32(0x7fffffff));
    // From 2^-126's bits + 1 up to an infinity's (excluded), as one unsigned comparison.
    __mmask8 normal = _mm256_cmplt_epu32_mask(_mm256_sub_epi32(magnitude, _mm256_set1_epi32(0x00800001)),
                                              _mm256_set1_epi32(0x7f800000 - 0x00800001));
    clear = normal & far_lanes(x);
    return f;
}

// The same for an x known to be below 2^128 less half a unit and its float
// f: clear where x is far from a midpoint and f is more than 2^-126, a
// signed comparison of f's bits that refuses every negative f too.
KEL_AVX512_INLINE __mmask8 clear_lanes_of_sums(__m512d x, __m256 f)
{
    return _mm256_cmpgt_epi32_mask(_mm256_castps_si256(f), _mm256_set1_epi32(0x00800000)) & far_lanes(x);
}


// Days j to j + days - 1 of every lane of `a`, one register a day.
KEL_AVX512_INLINE void load_days(const float* const (&a)[LANES], int32_t j, int32_t days, __m256 (&r)[8])
{
    if (days == 8) {
#pragma GCC unroll 8
        for (int k = 0; k < LANES; ++k) r[k] = _mm256_loadu_ps(a[k] + j);
    } else {
        for (int k = 0; k < LANES; ++k) {
            alignas(32) float part[8] = {};
            std::memcpy(part, a[k] + j, sizeof(float) * size_t(days));
            r[k] = _mm256_load_ps(part);
        }
    }
    transpose8(r);
}

// The typical prices of the lanes in `lanes` at day i, as written; their
// doubles no_shortcut.
[[gnu::noinline, gnu::cold]] void typical_apart(const CciLanes& L, int32_t i, uint32_t lanes)
{
    int32_t at = i & L.ring;
    for (; lanes != 0; lanes &= lanes - 1) {
        int k = std::countr_zero(lanes);
        L.tp[at].lane[k] = store((LD(L.h[k][i]) + L.l[k][i] + L.c[k][i]) / 3);
        L.tq[at].lane[k] = no_shortcut;
    }
}

// The lanes whose typical price is exactly q: h, l and c of at least the
// least normal exponent and at most 27 binades apart (so that their sum s
// is exact in double: at most 26 + 27 bits), q with its two last bits clear
// (so that 3q is exact) and 3q = s.  The long double expression is then
// exact too, and rounding q to float settles a tie as it does.  On prices
// in cents about a third of the typical prices are exact, and some of
// them lie on float midpoints.
KEL_AVX512_INLINE __mmask8 exact_lanes(__m256 h, __m256 l, __m256 c, __m512d s, __m512d q)
{
    // On the bits of floats of one sign: most - least at most 27 << 23
    // leaves the exponents at most 27 apart.
    __m256i bh = _mm256_castps_si256(h), bl = _mm256_castps_si256(l), bc = _mm256_castps_si256(c);
    __m256i least = _mm256_min_epu32(_mm256_min_epu32(bh, bl), bc), most = _mm256_max_epu32(_mm256_max_epu32(bh, bl), bc);
    __mmask8 near = _mm256_cmple_epu32_mask(_mm256_sub_epi32(most, least), _mm256_set1_epi32(27 << 23)) &
                    _mm256_cmpge_epu32_mask(least, _mm256_set1_epi32(1 << 23));
    __mmask8 short_q = _mm512_testn_epi64_mask(_mm512_castpd_si512(q), _mm512_set1_epi64(3));
    return near & short_q & _mm512_cmp_pd_mask(_mm512_mul_pd(q, _mm512_set1_pd(3)), s, _CMP_EQ_OQ);
}

// Days j to j + days - 1 of every lane's h, l and c, one register a day
// (days past N read as 0), and the OR of each day's three words.
struct Block {
    __m256 h[8], l[8], c[8];
    __m256i words[8];
};

KEL_AVX512_INLINE void load_block(const CciLanes& L, int32_t j, int32_t days, Block& b)
{
    load_days(L.h, j, days, b.h);
    load_days(L.l, j, days, b.l);
    load_days(L.c, j, days, b.c);
#pragma GCC unroll 8
    for (int d = 0; d < 8; ++d)
        b.words[d] = _mm256_ternarylogic_epi32(_mm256_castps_si256(b.h[d]), _mm256_castps_si256(b.l[d]),
                                               _mm256_castps_si256(b.c[d]), 0xfe);
}

// The lanes of the block with an |h|, |l| or |c| of at least 2^100, from
// the bits alone.  The quick test ORs every word of a lane: below 2^100
// with prices of one binade or of neighbouring ones, which are the common
// case; only where it fails are the magnitudes compared one by one.
KEL_AVX512_INLINE __mmask8 past_2_100(const Block& b)
{
    const __m256i magnitude = _mm256_set1_epi32(0x7fffffff), limit = _mm256_set1_epi32(int32_t(moderate_limit));
    __m256i any = b.words[0];
#pragma GCC unroll 8
    for (int d = 1; d < 8; ++d) any = _mm256_or_si256(any, b.words[d]);
    if (_mm256_cmpge_epu32_mask(_mm256_and_si256(any, magnitude), limit) == 0) [[likely]]
        return 0;
    __m256i most = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int d = 0; d < 8; ++d)
        for (__m256 x : {b.h[d], b.l[d], b.c[d]})
            most = _mm256_max_epu32(most, _mm256_and_si256(_mm256_castps_si256(x), magnitude));
    return _mm256_cmpge_epu32_mask(most, limit);
}

// The typical prices of the block's days into the rings.  A lane and day
// with a sign in h, l or c (-0 included, which only sends it to the step as
// written), or whose double is neither exact nor vouched for by the quick
// test, is computed as written once the block's shortcuts are stored.  The
// days of a last block past N are computed from their zeros too: their
// places in the rings are not those of any day still to leave the window.
KEL_AVX512_INLINE void typical_days(const CciLanes& L, const Block& b, int32_t j, int32_t days)
{
    const __m512d third = _mm512_set1_pd(1.0 / 3), none = _mm512_set1_pd(no_shortcut);
    uint64_t apart = 0;   // 8 bits a day: the lanes to compute as written
#pragma GCC unroll 8
    for (int32_t d = 0; d < 8; ++d) {
        __m512d s = _mm512_add_pd(_mm512_add_pd(_mm512_cvtps_pd(b.h[d]), _mm512_cvtps_pd(b.l[d])), _mm512_cvtps_pd(b.c[d]));
        __m512d q = _mm512_mul_pd(s, third);
        __mmask8 positive = __mmask8(~_mm256_movepi32_mask(b.words[d]));
        // h = l = c = +0 (a security quoted at 0) is exact too: q = 0, as
        // the long double expression, and the words' OR is 0 just then.
        __mmask8 zero = _mm256_testn_epi32_mask(b.words[d], b.words[d]);
        __mmask8 exact = positive & (exact_lanes(b.h[d], b.l[d], b.c[d], s, q) | zero);
        __m256 tp = _mm512_cvtpd_ps(q);
        __mmask8 ok = positive & (clear_lanes_of_sums(q, tp) | exact);
        int32_t at = (j + d) & L.ring;
        _mm256_store_ps(L.tp[at].lane, tp);
        _mm512_store_pd(L.tq[at].lane, _mm512_mask_blend_pd(ok, none, q));
        L.exact[at] = exact;
        apart |= uint64_t(uint8_t(~ok)) << (8 * d);
    }
    if (days < 8) apart &= (uint64_t(1) << (8 * days)) - 1;
    if (apart != 0) [[unlikely]]
        for (int32_t d = 0; d < days; ++d)
            if (uint32_t lanes = uint32_t(apart >> (8 * d)) & 0xffu) typical_apart(L, j + d, lanes);
}

// The step of day i (at least n - 1) as written, for the lanes in `lanes`:
// from the total t (the typical price of day i already added) and the
// deviations' total V before day i to the totals after it, the deviation
// of day i in its ring and the index in `out`.
[[gnu::noinline, gnu::cold]] void step_apart(const CciLanes& L, int32_t i, uint32_t lanes, const float* t,
                                             const float* V, float* T_after, float* V_after, float* out)
{
    const int32_t n = L.n, at = i & L.ring, gone = (i - n) & L.ring;
    for (; lanes != 0; lanes &= lanes - 1) {
        int k = std::countr_zero(lanes);
        float T = t[k];
        if (i >= n) T = store(LD(T) - (LD(L.h[k][i - n]) + L.l[k][i - n] + L.c[k][i - n]) / 3);
        float tp = L.tp[at].lane[k];
        float m = T / L.divisor;
        float dev = std::fabs(m - tp);
        float df = tp - m;
        float S = V[k] + dev;
        S -= L.dev[gone].lane[k];
        L.dev[at].lane[k] = dev;
        float md = S / L.divisor;
        out[k] = md != 0 ? store(LD(df) / (LD(md) * cci_factor)) : 0;
        T_after[k] = T;
        V_after[k] = S;
    }
}

// The totals carried from day to day.
struct Totals {
    __m256 T, V;
};

// The whole step of day i (at least n - 1): the totals s carried to day
// i + 1, the deviation into its ring; returns the index.  Without Index
// (a day whose index nobody reads) the step leaves the index out, but for
// a lane whose index could pass the floats, which is sent to the step as
// written: that step computes the index and raises the overflow the
// built-in raises.
template <bool Index>
KEL_AVX512_INLINE __m256 step(const CciLanes& L, int32_t i, Totals& s)
{
    const __m256 divisor = _mm256_set1_ps(L.divisor), sign = _mm256_set1_ps(-0.0f);
    const __m512d factor = _mm512_set1_pd(cci_factor), floor = _mm512_set1_pd(cci_floor);
    const int32_t n = L.n, at = i & L.ring, gone = (i - n) & L.ring;
    __m256 tp = _mm256_load_ps(L.tp[at].lane);
    __m256 t = _mm256_add_ps(s.T, tp);
    // Before day n the ring holds 0 here: nothing leaves the window.
    __m512d old = _mm512_load_pd(L.tq[gone].lane);
    __m512d td = _mm512_cvtps_pd(t);
    __m512d r = _mm512_sub_pd(td, old);
    // r is kept when the quick test vouches for it, or when the price
    // leaving is exact and r = t - old is exact too: t >= old >= 0,
    // so t - r is exact and equals old just then.  The long double
    // expression is then r itself, and rounding r to float settles a
    // tie as it does (on prices in cents a total falls on a float
    // midpoint in about one step of fifty).
    // A price leaving of exactly 0 (only an exact one stands as 0) leaves
    // r = t of either sign, kept too: a security quoted at 0 after a
    // suspension carries a total of its moving days' rounding, often
    // below 0.
    __mmask8 exact = __mmask8(L.exact[gone]) & _mm512_cmp_pd_mask(_mm512_sub_pd(td, r), old, _CMP_EQ_OQ);
    __m256 T = _mm512_cvtpd_ps(r);
    __mmask8 kept = _mm512_cmp_pd_mask(r, old, _CMP_GE_OQ) | _mm512_cmp_pd_mask(old, _mm512_setzero_pd(), _CMP_EQ_OQ);
    __mmask8 ok = kept & (clear_lanes_of_sums(r, T) | exact);
    __m256 m = _mm256_div_ps(T, divisor);
    __m256 dev = _mm256_andnot_ps(sign, _mm256_sub_ps(m, tp));
    __m256 V = _mm256_sub_ps(_mm256_add_ps(s.V, dev), _mm256_load_ps(L.dev[gone].lane));
    __m256 out = _mm256_setzero_ps();
    if constexpr (Index) {
        __m256 df = _mm256_sub_ps(tp, m);
        __m256 md = _mm256_div_ps(V, divisor);
        __m512d x = _mm512_div_pd(_mm512_cvtps_pd(df), _mm512_add_pd(_mm512_mul_pd(_mm512_cvtps_pd(md), factor), floor));
        __mmask8 clear;
        out = float_of(x, clear);
        // A window without any deviation (a security that does not move)
        // has md = 0, whose index the built-in sets to 0; a difference of
        // +-0 over any other md gives the index +-0, the sign of df / md,
        // which is x's (md * 0.015 + 2^-300 has md's sign).  Both are
        // settled here, not sent to the step as written, which would take
        // every day of a suspended security.
        const __m256 zero = _mm256_setzero_ps();
        __mmask8 flat = _mm256_cmp_ps_mask(md, zero, _CMP_EQ_OQ);
        out = _mm256_mask_mov_ps(out, flat, zero);
        ok &= clear | flat | _mm256_cmp_ps_mask(df, zero, _CMP_EQ_OQ);
    } else {
        // |df| is dev, kept where its bits are below those of |V| with
        // L.reach added to the exponent (on bits, since a product would
        // fall to the subnormals, which are slow, on flat prices).  For a
        // normal V that is |V| 2^K, K = 96 - ceil(log2 n), and for a
        // subnormal one at most that, so dev < |V| 2^119 / n; an md = V / n
        // other than 0 is at least |V| / n / 1.5 (a subnormal md), so that
        // |df / (md 0.015)| < 100 2^119 < 2^126: the index is a float.
        // A V of +-0 makes md 0, an index of 0.
        __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(V), _mm256_set1_epi32(0x7fffffff));
        ok &= _mm256_cmplt_epu32_mask(_mm256_castps_si256(dev), _mm256_add_epi32(magnitude, _mm256_set1_epi32(L.reach)));
    }
    _mm256_store_ps(L.dev[at].lane, dev);
    if (ok != 0xff) [[unlikely]] {
        alignas(32) float t_k[8], V_k[8], T_after[8], V_after[8], out_k[8];
        _mm256_store_ps(t_k, t);
        _mm256_store_ps(V_k, s.V);
        _mm256_store_ps(T_after, T);
        _mm256_store_ps(V_after, V);
        _mm256_store_ps(out_k, out);
        step_apart(L, i, uint32_t(~ok) & 0xffu, t_k, V_k, T_after, V_after, out_k);
        T = _mm256_load_ps(T_after);
        V = _mm256_load_ps(V_after);
        out = _mm256_load_ps(out_k);
    }
    s.T = T;
    s.V = V;
    return out;
}

// Days j to j + days - 1: the first n - 1 only add to the total; from day
// n - 1 on, the whole step.  out[d] gets day j + d's index (0 before n - 1),
// computed on the days whose bit is set in `index_days`.
KEL_AVX512_INLINE Totals steps(const CciLanes& L, int32_t j, int32_t days, uint32_t index_days, Totals s,
                               __m256 (&out)[8])
{
    int32_t d = 0;
    for (; d < days && j + d < L.n - 1; ++d) {
        int32_t at = (j + d) & L.ring;
        s.T = _mm256_add_ps(s.T, _mm256_load_ps(L.tp[at].lane));
        _mm256_store_ps(L.dev[at].lane, _mm256_setzero_ps());
        out[d] = _mm256_setzero_ps();
    }
    for (; d < days; ++d) out[d] = (index_days >> d) & 1 ? step<true>(L, j + d, s) : step<false>(L, j + d, s);
    return s;
}

// The same for eight days past n - 2, unrolled so that the days' indices
// stay in registers.
template <bool Index>
KEL_AVX512_INLINE Totals whole_steps(const CciLanes& L, int32_t j, Totals s, __m256 (&out)[8])
{
#pragma GCC unroll 8
    for (int d = 0; d < 8; ++d) out[d] = step<Index>(L, j + d, s);
    return s;
}

// Every lane not in `done` made a copy of the first done lane: its
// inputs, its totals and its rings, so that from here on it computes what
// that lane computes and nothing of its own.
[[gnu::noinline, gnu::cold]] void copy_lanes(CciLanes& L, uint32_t done, float (&T)[8], float (&V)[8])
{
    const int from = std::countr_zero(done);
    for (int k = 0; k < LANES; ++k) {
        if ((done >> k) & 1) continue;
        L.h[k] = L.h[from];
        L.l[k] = L.l[from];
        L.c[k] = L.c[from];
        T[k] = T[from];
        V[k] = V[from];
        const uint8_t bit = uint8_t(1u << k), bit_from = uint8_t(1u << from);
        for (int32_t at = 0; at <= L.ring; ++at) {
            L.tp[at].lane[k] = L.tp[at].lane[from];
            L.tq[at].lane[k] = L.tq[at].lane[from];
            L.dev[at].lane[k] = L.dev[at].lane[from];
            L.exact[at] = uint8_t((L.exact[at] & ~bit) | (L.exact[at] & bit_from ? bit : 0));
        }
    }
}

// With LastOnly, each lane's wanted element alone (call.last[k], 0 for
// N - 1): the days no lane wants leave the index out, and nothing else of
// p is written.
template <bool LastOnly>
KEL_AVX512 uint32_t cci_lanes_of(LaneCall& call)
{
    const int32_t N = call.N, n = call.n;
    if (call.count < 1 || call.count > LANES || n < 1 || N < n) return 0;
    uint32_t done = (1u << call.count) - 1;
    // The day each lane wants; -1 (never in a block) for the lanes past count.
    alignas(32) int32_t wanted[LANES];
    for (int k = 0; k < LANES; ++k) {
        if (k >= call.count) {
            wanted[k] = -1;
            continue;
        }
        if (LastOnly && !call.wants_in_call(k)) return 0;
        wanted[k] = call.wanted(k);
    }
    const __m256i wanted_days = _mm256_load_si256(reinterpret_cast<const __m256i*>(wanted));

    // The lanes past count copy lane 0 (all start from the same zeros).
    CciLanes L;
    for (int k = 0; k < LANES; ++k) {
        int from = (done >> k) & 1 ? k : 0;
        L.h[k] = call.h[from];
        L.l[k] = call.l[from];
        L.c[k] = call.c[from];
    }
    const int32_t length = int32_t(std::bit_ceil(uint32_t(n) + 8));
    CciLanesScratch& work = cci_lanes_scratch;
    L.tp = room(work.typical, length);
    L.tq = room(work.typical_kept, length);
    L.dev = room(work.deviations, length);
    L.exact = room(work.exact, length);
    std::fill_n(L.tq, length, DayDoubles{});
    std::fill_n(L.dev, length, DayFloats{});
    std::fill_n(L.exact, length, uint8_t(0xff));   // before day n, 0 leaves: t - 0 is exact
    L.ring = length - 1;
    L.n = n;
    L.divisor = static_cast<float>(n);
    L.reach = (96 - int32_t(std::bit_width(uint32_t(n) - 1))) << 23;

    Totals s{_mm256_setzero_ps(), _mm256_setzero_ps()};
    alignas(32) float last[8] = {};   // with LastOnly, each lane's index on its wanted day
    for (int32_t j = 0; j < N; j += 8) {
        const int32_t days = std::min<int32_t>(8, N - j);
        Block b;
        load_block(L, j, days, b);
        // A lane whose inputs reach 2^100 here is left undone before any
        // of them is computed with.
        if (uint32_t past = past_2_100(b) & done) [[unlikely]] {
            done &= ~past;
            if (done == 0) return 0;
            alignas(32) float T[8], V[8];
            _mm256_store_ps(T, s.T);
            _mm256_store_ps(V, s.V);
            copy_lanes(L, done, T, V);
            s = {_mm256_load_ps(T), _mm256_load_ps(V)};
            load_block(L, j, days, b);
        }
        typical_days(L, b, j, days);
        __m256 out[8] = {};
        // With LastOnly, the lanes that want a day of this block, and those days.
        uint32_t wanting = 0, index_days = 0xff;
        if constexpr (LastOnly) {
            wanting = _mm256_cmplt_epu32_mask(_mm256_sub_epi32(wanted_days, _mm256_set1_epi32(j)), _mm256_set1_epi32(days));
            index_days = 0;
            for (uint32_t lanes = wanting; lanes != 0; lanes &= lanes - 1)
                index_days |= 1u << (wanted[std::countr_zero(lanes)] - j);
        }
        if (days == 8 && j >= n - 1 && (!LastOnly || index_days == 0))
            s = whole_steps<!LastOnly>(L, j, s, out);
        else
            s = steps(L, j, days, index_days, s, out);
        if constexpr (LastOnly) {
            for (uint32_t lanes = wanting; lanes != 0; lanes &= lanes - 1) {
                const int k = std::countr_zero(lanes);
                alignas(32) float day[8];
                _mm256_store_ps(day, out[wanted[k] - j]);
                last[k] = day[k];
            }
            continue;
        }
        transpose8(out);
        if (days == 8) {
#pragma GCC unroll 8
            for (int k = 0; k < LANES; ++k)
                if ((done >> k) & 1) _mm256_storeu_ps(call.p[k] + j, out[k]);
        } else {
            for (uint32_t lanes = done; lanes != 0; lanes &= lanes - 1) {
                int k = std::countr_zero(lanes);
                alignas(32) float part[8];
                _mm256_store_ps(part, out[k]);
                std::memcpy(call.p[k] + j, part, sizeof(float) * size_t(days));
            }
        }
    }
    const int32_t zeros = std::min<int32_t>(N, 2 * n - 2);
    for (uint32_t lanes = done; lanes != 0; lanes &= lanes - 1) {
        const int k = std::countr_zero(lanes);
        if constexpr (LastOnly)
            call.p[k][wanted[k]] = wanted[k] < zeros ? 0.0f : last[k];
        else
            std::fill_n(call.p[k], zeros, 0.0f);
    }
    call.look_back = 2 * n - 2;
    return done;
}

KEL_AVX512 uint32_t cci_lanes(LaneCall& call)
{
    return call.last_only ? cci_lanes_of<true>(call) : cci_lanes_of<false>(call);
}

}  // namespace

void cci_lane_kernels(LaneKernels& k)
{
    k.cci = cci_lanes;
}

#else

void cci_lane_kernels(LaneKernels&) {}

#endif

}  // namespace indicators
