// rsi(n) of up to eight securities at once, one in each lane of the
// AVX-512 registers: the gain averages in one register of eight doubles,
// the loss averages in another, each a float's value kept in double, and
// every step the built-in's own (rsi_steps.h), lane by lane.
//
// A day's step x = A keep + g (g the day's gain or loss over n) is settled
// in the register where the built-in settles it without the long double: a
// lane clear of float midpoints rounds to nearest; a lane within 64 units
// of a midpoint, on a day without change or with the sum's terms bounded,
// stands for a quotient that is exactly the midpoint and takes Wilder's tie
// rule (the midpoint's own bits against the figure made once per n).
// Anything else (values outside the normal floats, terms out of bounds) is
// settled for just that lane and day by the built-in's scalar step, and so
// is a strength whose double lies near a midpoint.
//
// The closes come in eight days at a time from each lane, transposed in
// registers so that one register holds a day of every lane; the strengths
// go out the same way.  The last, shorter block loads and stores under a
// mask, so nothing past N is read or written.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "indicators/lanes_families.h"
#include "indicators/rsi_steps.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the undefined first operand of its own AVX-512 intrinsics
// for an uninitialised value once they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define KEL_RSI_LANES 1
#endif

namespace indicators {

#if defined(KEL_RSI_LANES)

namespace {

#define KEL_AVX512 __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl")))

// Where the lanes past `count` write (their inputs are lane 0's).
struct RsiLanesScratch {
    std::vector<float> spare;
};
RsiLanesScratch rsi_lanes_scratch;

// The eight rows of r (eight floats each) become its eight columns.
KEL_AVX512 inline void transpose(__m256 r[8])
{
    __m256 t[8], s[8];
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
        s[k] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(1, 0, 1, 0));
        s[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(3, 2, 3, 2));
        s[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(1, 0, 1, 0));
        s[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int k = 0; k < 4; ++k) {
        r[k] = _mm256_permute2f128_ps(s[k], s[k + 4], 0x20);
        r[k + 4] = _mm256_permute2f128_ps(s[k], s[k + 4], 0x31);
    }
}

// The lanes of one average whose step the register does not settle, each
// by the built-in's scalar step: x holds the settled lanes and the sums of
// the others (A the averages before the day, g the day's shares).
[[gnu::noinline, gnu::cold]] KEL_AVX512 __m512d settle_lanes(const Wilder& w, __mmask8 lanes, __m512d settled,
                                                            __m512d x, __m512d A, __m512d g,
                                                            const float* const* c, int32_t i, bool up)
{
    alignas(64) double r[8], xs[8], As[8], gs[8];
    _mm512_store_pd(r, settled);
    _mm512_store_pd(xs, x);
    _mm512_store_pd(As, A);
    _mm512_store_pd(gs, g);
    for (int k = 0; k < 8; ++k)
        if (lanes >> k & 1) r[k] = w.settle(xs[k], As[k], gs[k], c[k], i, up);
    return _mm512_load_pd(r);
}

// The strengths of the lanes whose double lies near a midpoint, from the
// averages as the built-in takes them.
[[gnu::noinline, gnu::cold]] KEL_AVX512 __m256 strengths_of(__mmask8 lanes, __m256 quick, __m512d U, __m512d D)
{
    alignas(64) double us[8], ds[8];
    alignas(32) float r[8];
    _mm512_store_pd(us, U);
    _mm512_store_pd(ds, D);
    _mm256_store_ps(r, quick);
    for (int k = 0; k < 8; ++k)
        if (lanes >> k & 1) r[k] = strength(us[k], ds[k]);
    return _mm256_load_ps(r);
}

// The register form of the step's constants and of Wilder's tie rule.
struct LaneStep {
    __m512d keep, share;
    __m512i unit, low, fraction, leaves, half;
    bool away_up, away_down;

    KEL_AVX512 explicit LaneStep(const Wilder& w)
        : keep(_mm512_set1_pd(w.keep)),
          share(_mm512_set1_pd(w.share)),
          unit(_mm512_set1_epi64(int64_t(1) << 29)),
          low(_mm512_set1_epi64((int64_t(1) << 29) - 1)),
          fraction(_mm512_set1_epi64(int64_t(0x7fffff) << 29)),
          leaves(_mm512_set1_epi64(int64_t(w.leaves_above) * (int64_t(1) << 29))),
          half(_mm512_set1_epi64(int64_t(1) << 28)),
          away_up(w.away > 0),
          away_down(w.away < 0)
    {
    }

    // clear_of_midpoints lane by lane.
    KEL_AVX512 __mmask8 normal(__m512i bits) const
    {
        __m512i exponent = _mm512_and_si512(_mm512_srli_epi64(bits, 52), _mm512_set1_epi64(0x7ff));
        return _mm512_cmple_epu64_mask(_mm512_sub_epi64(exponent, _mm512_set1_epi64(1023 - 126)),
                                       _mm512_set1_epi64(252));
    }
    KEL_AVX512 __mmask8 clear(__m512i bits, __mmask8 normal) const
    {
        __m512i below = _mm512_sub_epi64(_mm512_and_si512(bits, low), _mm512_set1_epi64((int64_t(1) << 28) - 64));
        return _mm512_mask_cmpgt_epu64_mask(normal, below, _mm512_set1_epi64(128));
    }

    // The averages after a day from x = A keep + g (A those before it).
    // A lane that is not clear of midpoints stands for a quotient that is
    // exactly a midpoint, and takes the tie rule, on a day without change
    // (`unchanged`) or where the terms of the sum are bounded (`bounded`:
    // both closes positive, within 2^28 of each other; `least64` the lesser
    // close times 64) and A and that close are at least x / 64, as
    // Wilder::ties has it.  Lanes of neither kind are left in `rest`.
    KEL_AVX512 __m512d settle(__m512d x, __m512d A, __mmask8 unchanged, __mmask8 bounded, __m512d least64,
                              __mmask8& rest) const
    {
        __m512i bits = _mm512_castpd_si512(x);
        __mmask8 in_range = normal(bits);
        __mmask8 is_clear = clear(bits, in_range);
        __mmask8 fine = _mm512_mask_cmp_pd_mask(bounded, _mm512_mul_pd(A, _mm512_set1_pd(64)), x, _CMP_GE_OQ);
        fine = _mm512_mask_cmp_pd_mask(fine, least64, x, _CMP_GE_OQ);
        __mmask8 tie = __mmask8(~is_clear & in_range & (unchanged | fine));
        rest = __mmask8(~is_clear & ~tie);
        // Clear: half a float unit added and the bits below cleared.  Tied:
        // the float under the midpoint, or the one above where the rule
        // says so (the even one, unless the midpoint leaves for d's side).
        __mmask8 odd = _mm512_test_epi64_mask(bits, unit);
        __mmask8 leaving = _mm512_cmpgt_epi64_mask(_mm512_and_si512(bits, fraction), leaves);
        __mmask8 up = away_up ? __mmask8(leaving | odd) : away_down ? __mmask8(~leaving & odd) : odd;
        __m512i add = _mm512_mask_blend_epi64(is_clear, _mm512_maskz_mov_epi64(up, unit), half);
        return _mm512_castsi512_pd(_mm512_andnot_si512(low, _mm512_add_epi64(bits, add)));
    }
};

// The eight lanes' averages and the day before's closes, stepped a day at
// a time.
struct RsiLanes {
    const Wilder& w;
    const LaneStep step;
    const float* const* c;   // each lane's closes
    __m512d U, D, last;      // gain and loss averages, the closes before

    // Day i from its closes (a register of the eight lanes' floats): the
    // strengths of the averages after it.
    [[gnu::always_inline]] KEL_AVX512 inline __m256 day(__m256 closes, int32_t i)
    {
        const __m512d zero = _mm512_setzero_pd();
        __m512d now = _mm512_cvtps_pd(closes);
        const __m512d before = last;
        __m512d change = _mm512_sub_pd(now, before);
        last = now;
        __m512d fall = _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(change), _mm512_set1_epi64(INT64_MIN)));
        __m512d gain = _mm512_mul_pd(_mm512_max_pd(change, zero), step.share);
        __m512d loss = _mm512_mul_pd(_mm512_max_pd(fall, zero), step.share);
        __mmask8 no_gain = _mm512_cmp_pd_mask(gain, zero, _CMP_EQ_OQ);
        __mmask8 no_loss = _mm512_cmp_pd_mask(loss, zero, _CMP_EQ_OQ);
        __m512d least = _mm512_min_pd(now, before), most = _mm512_max_pd(now, before);
        __mmask8 bounded = _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(least, zero, _CMP_GT_OQ), most,
                                                   _mm512_mul_pd(least, _mm512_set1_pd(0x1p28)), _CMP_LE_OQ);
        __m512d least64 = _mm512_mul_pd(least, _mm512_set1_pd(64));
        __m512d xu = _mm512_add_pd(_mm512_mul_pd(U, step.keep), gain);
        __m512d xd = _mm512_add_pd(_mm512_mul_pd(D, step.keep), loss);
        __mmask8 rest_up, rest_down;
        __m512d Un = step.settle(xu, U, no_gain, bounded, least64, rest_up);
        __m512d Dn = step.settle(xd, D, no_loss, bounded, least64, rest_down);
        if (rest_up | rest_down) [[unlikely]] {
            if (rest_up) Un = settle_lanes(w, rest_up, Un, xu, U, gain, c, i, true);
            if (rest_down) Dn = settle_lanes(w, rest_down, Dn, xd, D, loss, c, i, false);
        }
        U = Un;
        D = Dn;
        // The sum taken at least 2^-1022, as the built-in does: a zero sum
        // gives 0 / 2^-1022 = 0, its strength.
        __m512d sum = _mm512_add_pd(U, D);
        __m512d x = _mm512_mul_pd(_mm512_div_pd(U, _mm512_max_pd(sum, _mm512_set1_pd(0x1p-1022))),
                                  _mm512_set1_pd(100));
        __m512i bits = _mm512_castpd_si512(x);
        __mmask8 quick = __mmask8(step.clear(bits, step.normal(bits)) | _mm512_cmp_pd_mask(sum, zero, _CMP_EQ_OQ));
        __m256 r = _mm512_cvtpd_ps(x);
        if (quick != 0xff) [[unlikely]] r = strengths_of(__mmask8(~quick), r, U, D);
        return r;
    }
};

KEL_AVX512 uint32_t rsi_lanes_avx512(LaneCall& call)
{
    const int32_t N = call.N, n = call.n, count = call.count;
    if (n < 2 || N < n || N < 2 || count < 1 || count > LANES) return 0;
    const float* c[LANES];
    float* p[LANES];
    float* spare = room(rsi_lanes_scratch.spare, N);
    for (int k = 0; k < LANES; ++k) {
        c[k] = k < count ? call.a[k] : call.a[0];
        p[k] = k < count ? call.p[k] : spare;
    }
    call.look_back = n;

    // The first averages, lane by lane as the built-in takes them.
    const LD inv = LD(1) / n;
    alignas(64) double U0[LANES], D0[LANES], before[LANES];
    for (int k = 0; k < LANES; ++k) {
        std::fill(p[k], p[k] + n - 1, 0.0f);
        float G = 0, L = 0;
        rsi_seed_sums(c[k], n, G, L);
        U0[k] = store(LD(G) * inv);
        D0[k] = store(LD(L) * inv);
        p[k][n - 1] = strength(U0[k], D0[k]);
        before[k] = c[k][n - 1];
    }
    const Wilder w(n);
    RsiLanes lanes{w, LaneStep(w), c, _mm512_load_pd(U0), _mm512_load_pd(D0), _mm512_load_pd(before)};

    int32_t i = n;
    for (; i + 8 <= N; i += 8) {
        __m256 rows[8];
        for (int k = 0; k < 8; ++k) rows[k] = _mm256_loadu_ps(c[k] + i);
        transpose(rows);
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) rows[j] = lanes.day(rows[j], i + j);
        transpose(rows);
        for (int k = 0; k < 8; ++k) _mm256_storeu_ps(p[k] + i, rows[k]);
    }
    if (i < N) {
        // The last days, fewer than eight: nothing read or written past N.
        const int32_t m = N - i;
        const __mmask8 in = __mmask8((1u << m) - 1);
        __m256 rows[8];
        for (int k = 0; k < 8; ++k) rows[k] = _mm256_maskz_loadu_ps(in, c[k] + i);
        transpose(rows);
        for (int j = 0; j < m; ++j) rows[j] = lanes.day(rows[j], i + j);
        transpose(rows);
        for (int k = 0; k < 8; ++k) _mm256_mask_storeu_ps(p[k] + i, in, rows[k]);
    }
    return count == LANES ? 0xffu : (1u << count) - 1;
}

}  // namespace

void rsi_lane_kernels(LaneKernels& k)
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        k.rsi = rsi_lanes_avx512;
}

#else

void rsi_lane_kernels(LaneKernels&) {}

#endif

}  // namespace indicators
