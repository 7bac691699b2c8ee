// The dirmove family's lane kernel: adx(n) of up to eight securities at once,
// one in each lane of the AVX-512 registers.  Every lane takes the steps of
// the built-in (dirmove.cpp) in the same order and precision: the day's
// movement and true range in float, the seed sums in float, the three Wilder
// smoothings and the average in double with the same quick test and the same
// settling of ties in line, the index from the same table, R of the average.
// A lane whose step the quick test cannot vouch for, and whose tie is not one
// settled in line, takes the built-in's own step for that element alone.
//
// The quotes are read eight days at a time from each lane's arrays and
// transposed, so that a register holds one day of the eight securities; the
// results are transposed back the same way.
#include "indicators/lanes_families.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "indicators/dirmove_steps.h"
#include "indicators/indicators.h"
#define KEL_DIRMOVE_LANES 1
#endif

namespace indicators {

#if defined(KEL_DIRMOVE_LANES)
// GCC 12 takes the intrinsics' undefined first operands (a value they
// never read) for uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace {

#define KEL_LANES_TARGET __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl")))
#define KEL_LANES_STEP KEL_LANES_TARGET __attribute__((always_inline)) inline

// The constants of a call.
struct Constants {
    int32_t n = 0, first = 0;   // the period; the first element of the average
    __m512d keep, share;        // (n - 1) / n, 1 / n
    __m512d least, top;         // the tie rule's bounds, 2^-D and 2^(23 + D)
    const float* table = nullptr;
};

// The lanes' state between days: the seed sums, the smoothed movement of
// both directions and the range, the seed sum of the index, the average.
struct State {
    __m256 sum_plus, sum_minus, sum_range;
    __m512d plus, minus, range;
    __m256 sum_index;
    __m512d average;
};

// One day's movement of both directions and true range, in every lane.
struct Move {
    __m256 plus, minus, range;
};

// The 29 bits below a float's 24, and the unit of the float's last bit.
constexpr int64_t below_float = (int64_t(1) << 29) - 1;
constexpr int64_t float_unit = below_float + 1;

// Rows (a lane's eight days) to columns (a day's eight lanes), in place.
KEL_LANES_STEP void transpose(__m256 r[8])
{
    __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xee);
    __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xee);
    __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xee);
    __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xee);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Days i0 .. i0 + 7 of the eight lanes' arrays as columns; the days outside
// `days` are not read and stand as 0.
KEL_LANES_STEP void load_days(const float* const a[LANES], int32_t i0, __mmask8 days, __m256 out[8])
{
    for (int k = 0; k < LANES; ++k) out[k] = _mm256_maskz_loadu_ps(days, a[k] + i0);
    transpose(out);
}

KEL_LANES_STEP __m256 abs_of(__m256 x)
{
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
}

// The day's movement from its high, low and the day before's high, low and
// close, as the built-in's movement pass computes it.
KEL_LANES_STEP Move move_of(__m256 h, __m256 l, __m256 hp, __m256 lp, __m256 cp)
{
    const __m256 zero = _mm256_setzero_ps();
    __m256 up = _mm256_sub_ps(h, hp), dn = _mm256_sub_ps(l, lp);
    __m256 a = abs_of(dn);
    // Equal moves count as negative movement.
    __mmask8 plus = _mm256_cmp_ps_mask(up, zero, _CMP_GT_OQ) &
                    (_mm256_cmp_ps_mask(dn, zero, _CMP_GE_OQ) | _mm256_cmp_ps_mask(up, a, _CMP_GT_OQ));
    __mmask8 minus = _mm256_cmp_ps_mask(dn, zero, _CMP_LT_OQ) & __mmask8(~plus);
    __m256 hl = abs_of(_mm256_sub_ps(h, l)), hc = abs_of(_mm256_sub_ps(h, cp)), lc = abs_of(_mm256_sub_ps(l, cp));
    __m256 range = _mm256_max_ps(_mm256_max_ps(hl, hc), lc);
    return {_mm256_maskz_mov_ps(plus, up), _mm256_maskz_mov_ps(minus, a), range};
}

// x rounded to float and kept in double, in every lane: to nearest where x
// is clear of midpoints (the lanes of `clear`), the midpoint rounded to even
// elsewhere (the tie settled in line, where the caller's rule allows it).
KEL_LANES_STEP __m512d rounded(__m512i bits, __mmask8 clear)
{
    const __m512i low = _mm512_set1_epi64(below_float);
    __m512i nearest = _mm512_andnot_si512(low, _mm512_add_epi64(bits, _mm512_set1_epi64(int64_t(1) << 28)));
    __m512i even = _mm512_add_epi64(_mm512_andnot_si512(low, bits), _mm512_and_si512(bits, _mm512_set1_epi64(float_unit)));
    return _mm512_castsi512_pd(_mm512_mask_blend_epi64(clear, even, nearest));
}

// The lanes of x clear of float midpoints (the 29 bits below the float's 24
// farther than 64 from 2^28), and those in the normal floats' range.
KEL_LANES_STEP __mmask8 clear_lanes(__m512i bits)
{
    __m512i off = _mm512_and_si512(_mm512_sub_epi64(bits, _mm512_set1_epi64((int64_t(1) << 28) - 64)),
                                   _mm512_set1_epi64(below_float));
    return _mm512_cmpgt_epu64_mask(off, _mm512_set1_epi64(128));
}

KEL_LANES_STEP __mmask8 normal_lanes(__m512i bits)
{
    return _mm512_cmplt_epu64_mask(_mm512_sub_epi64(bits, _mm512_set1_epi64(int64_t(1023 - 126) << 52)),
                                   _mm512_set1_epi64(int64_t(253) << 52));
}

// The built-in's step for the lanes of `cold`, one lane at a time.
KEL_LANES_TARGET __attribute__((noinline, cold)) void wilder_as_built(__m512d& r, const __m512d& V, const __m512d& D,
                                                                       __mmask8 cold, int32_t n)
{
    alignas(64) double out[LANES], v[LANES], d[LANES];
    _mm512_store_pd(out, r);
    _mm512_store_pd(v, V);
    _mm512_store_pd(d, D);
    for (int k = 0; k < LANES; ++k)
        if (cold >> k & 1) out[k] = wilder_step(static_cast<float>(v[k]), static_cast<float>(d[k]), n);
    r = _mm512_load_pd(out);
}

KEL_LANES_TARGET __attribute__((noinline, cold)) void average_as_built(__m512d& r, const __m512d& A, __m256 p,
                                                                        __mmask8 cold, int32_t n)
{
    alignas(64) double out[LANES], a[LANES];
    alignas(32) float q[LANES];
    _mm512_store_pd(out, r);
    _mm512_store_pd(a, A);
    _mm256_store_ps(q, p);
    for (int k = 0; k < LANES; ++k)
        if (cold >> k & 1) out[k] = average_step(static_cast<float>(a[k]), q[k], n);
    r = _mm512_load_pd(out);
}

KEL_LANES_TARGET __attribute__((noinline, cold)) void index_as_built(__m256& r, const State& s, __mmask8 cold)
{
    alignas(64) double P[LANES], M[LANES], T[LANES];
    alignas(32) float out[LANES];
    _mm512_store_pd(P, s.plus);
    _mm512_store_pd(M, s.minus);
    _mm512_store_pd(T, s.range);
    _mm256_store_ps(out, r);
    for (int k = 0; k < LANES; ++k)
        if (cold >> k & 1) out[k] = dirmove_index(P[k], M[k], T[k]);
    r = _mm256_load_ps(out);
}

// Wilder's smoothing, V (n - 1) / n + D, in every lane: the built-in's
// quick test, and its tie rule (V and a nonzero D at least x 2^-D); the
// lanes that pass neither are added to `cold`.
KEL_LANES_STEP __m512d wilder_lanes(__m512d V, __m512d D, const Constants& k, __mmask8& cold)
{
    __m512d x = _mm512_add_pd(_mm512_mul_pd(V, k.keep), D);
    __m512i bits = _mm512_castpd_si512(x);
    __mmask8 clear = clear_lanes(bits);
    __m512d least = _mm512_mul_pd(x, k.least);
    __mmask8 terms = _mm512_cmp_pd_mask(V, least, _CMP_GE_OQ) &
                     (_mm512_cmp_pd_mask(D, _mm512_setzero_pd(), _CMP_EQ_OQ) | _mm512_cmp_pd_mask(D, least, _CMP_GE_OQ));
    cold |= __mmask8(~(normal_lanes(bits) & (clear | terms)));
    return rounded(bits, clear);
}

// The average's step, A (n - 1) / n + p / n, in every lane: the same quick
// test, and the tie rule (A zero or at least x 2^-D, p zero or x below
// 2^(23 + D)).
KEL_LANES_STEP __m512d average_lanes(__m512d A, __m256 p, const Constants& k, __mmask8& cold)
{
    const __m512d zero = _mm512_setzero_pd();
    __m512d q = _mm512_cvtps_pd(p);
    __m512d x = _mm512_add_pd(_mm512_mul_pd(A, k.keep), _mm512_mul_pd(q, k.share));
    __m512i bits = _mm512_castpd_si512(x);
    __mmask8 clear = clear_lanes(bits);
    __mmask8 terms =
        (_mm512_cmp_pd_mask(A, zero, _CMP_EQ_OQ) | _mm512_cmp_pd_mask(A, _mm512_mul_pd(x, k.least), _CMP_GE_OQ)) &
        (_mm512_cmp_pd_mask(q, zero, _CMP_EQ_OQ) | _mm512_cmp_pd_mask(x, k.top, _CMP_LT_OQ));
    cold |= __mmask8(~(normal_lanes(bits) & (clear | terms)));
    return rounded(bits, clear);
}

// The three smoothings to the day of `m`.
KEL_LANES_STEP void smooth(State& s, const Move& m, const Constants& k)
{
    __mmask8 cold = 0;
    __m512d D = _mm512_cvtps_pd(m.plus);
    __m512d plus = wilder_lanes(s.plus, D, k, cold);
    if (cold) [[unlikely]]
        wilder_as_built(plus, s.plus, D, cold, k.n);
    cold = 0;
    D = _mm512_cvtps_pd(m.minus);
    __m512d minus = wilder_lanes(s.minus, D, k, cold);
    if (cold) [[unlikely]]
        wilder_as_built(minus, s.minus, D, cold, k.n);
    cold = 0;
    D = _mm512_cvtps_pd(m.range);
    __m512d range = wilder_lanes(s.range, D, k, cold);
    if (cold) [[unlikely]]
        wilder_as_built(range, s.range, D, cold, k.n);
    s.plus = plus;
    s.minus = minus;
    s.range = range;
}

// dx's element of every lane from the smoothed values: the table's entry
// for the two whole percentages where the doubles settle both (as the
// built-in finds them: x + 2^52 holds R(x) in its low bits), the built-in's
// own computation in the other lanes.
KEL_LANES_STEP __m256 index_lanes(const State& s, const Constants& k)
{
    const __m512d magic = _mm512_set1_pd(0x1p52);
    const __m512d margin = _mm512_set1_pd(0.5 - 0x1p-15);
    const __m512d below = _mm512_set1_pd(0x1p52 + dirmove_index_side);
    __m512d per = _mm512_div_pd(_mm512_set1_pd(100.0), _mm512_max_pd(_mm512_set1_pd(0x1p-600), s.range));
    __m512d x = _mm512_mul_pd(s.plus, per), y = _mm512_mul_pd(s.minus, per);
    __m512d xr = _mm512_add_pd(x, magic), yr = _mm512_add_pd(y, magic);
    __m512d xo = _mm512_abs_pd(_mm512_sub_pd(x, _mm512_sub_pd(xr, magic)));
    __m512d yo = _mm512_abs_pd(_mm512_sub_pd(y, _mm512_sub_pd(yr, magic)));
    __mmask8 settled = _mm512_cmp_pd_mask(xo, margin, _CMP_LT_OQ) & _mm512_cmp_pd_mask(xr, below, _CMP_LT_OQ) &
                       _mm512_cmp_pd_mask(yo, margin, _CMP_LT_OQ) & _mm512_cmp_pd_mask(yr, below, _CMP_LT_OQ);
    __m512i a = _mm512_sub_epi64(_mm512_castpd_si512(xr), _mm512_castpd_si512(magic));
    __m512i b = _mm512_sub_epi64(_mm512_castpd_si512(yr), _mm512_castpd_si512(magic));
    __m512i at = _mm512_add_epi64(_mm512_slli_epi64(a, 7), b);
    static_assert(dirmove_index_side == 1 << 7);
    __m256 r = _mm512_mask_i64gather_ps(_mm256_setzero_ps(), settled, at, k.table, 4);
    if (__mmask8 cold = __mmask8(~settled)) [[unlikely]]
        index_as_built(r, s, cold);
    return r;
}

KEL_LANES_STEP __m256 average_step_of(State& s, __m256 p, const Constants& k)
{
    __mmask8 cold = 0;
    __m512d A = average_lanes(s.average, p, k, cold);
    if (cold) [[unlikely]]
        average_as_built(A, s.average, p, cold, k.n);
    s.average = A;
    // R of the average: the floor of A + 0.5 (A >= 0) is its truncation.
    __m512d t = _mm512_roundscale_pd(_mm512_add_pd(A, _mm512_set1_pd(0.5)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    return _mm512_cvtpd_ps(t);
}

// Element i of every lane (i >= 1) from its day's movement, in whatever
// stage the element is: the seed sums to n, the smoothing from n + 1, the
// index from n, its seed sum to 2n - 2, the average from 2n - 1.
KEL_LANES_STEP __m256 element(State& s, const Move& m, int32_t i, const Constants& k)
{
    const __m256 zero = _mm256_setzero_ps();
    if (i <= k.n) {
        s.sum_plus = _mm256_add_ps(s.sum_plus, m.plus);
        s.sum_minus = _mm256_add_ps(s.sum_minus, m.minus);
        s.sum_range = _mm256_add_ps(s.sum_range, m.range);
        if (i < k.n) return zero;
        s.plus = _mm512_cvtps_pd(s.sum_plus);
        s.minus = _mm512_cvtps_pd(s.sum_minus);
        s.range = _mm512_cvtps_pd(s.sum_range);
    } else {
        smooth(s, m, k);
    }
    __m256 dx = index_lanes(s, k);
    if (i < k.first) {
        s.sum_index = _mm256_add_ps(s.sum_index, dx);
        if (i == k.first - 1) s.average = _mm512_cvtps_pd(_mm256_div_ps(s.sum_index, _mm256_set1_ps(float(k.n))));
        return zero;
    }
    return average_step_of(s, dx, k);
}

KEL_LANES_TARGET uint32_t adx_lanes(LaneCall& call)
{
    const int32_t N = call.N, n = call.n, count = call.count;
    if (count < 1 || count > LANES || n < 1 || N < 2 * n || N < 2) return 0;
    // Lanes past count repeat lane 0's quotes; their results are not stored.
    const float *h[LANES], *l[LANES], *c[LANES];
    for (int k = 0; k < LANES; ++k) {
        int from = k < count ? k : 0;
        h[k] = call.h[from];
        l[k] = call.l[from];
        c[k] = call.c[from];
    }
    const Smoothing smoothing(n);
    Constants k;
    k.n = n;
    k.first = 2 * n - 1;
    k.keep = _mm512_set1_pd(smoothing.keep);
    k.share = _mm512_set1_pd(smoothing.share);
    k.least = _mm512_set1_pd(smoothing.least);
    k.top = _mm512_set1_pd(smoothing.top);
    k.table = dirmove_index_table();

    State s;
    s.sum_plus = s.sum_minus = s.sum_range = s.sum_index = _mm256_setzero_ps();
    s.plus = s.minus = s.range = s.average = _mm512_setzero_pd();
    __m256 hp = _mm256_setzero_ps(), lp = hp, cp = hp;   // the day before's
    __mmask8 bad = 0;                                    // lanes with a NaN or an infinity
    for (int32_t i0 = 0; i0 < N; i0 += 8) {
        const int32_t r = std::min(8, N - i0);
        const __mmask8 days = __mmask8((1u << r) - 1);
        __m256 H[8], L[8], C[8], out[8];
        load_days(h, i0, days, H);
        load_days(l, i0, days, L);
        load_days(c, i0, days, C);
        for (int d = 0; d < 8; ++d)
            bad |= _mm256_fpclass_ps_mask(H[d], 0x99) | _mm256_fpclass_ps_mask(L[d], 0x99) |
                   _mm256_fpclass_ps_mask(C[d], 0x99);
        if (i0 >= k.first && r == 8) {
            for (int d = 0; d < 8; ++d) {
                smooth(s, move_of(H[d], L[d], hp, lp, cp), k);
                out[d] = average_step_of(s, index_lanes(s, k), k);
                hp = H[d], lp = L[d], cp = C[d];
            }
        } else {
            for (int d = 0; d < 8; ++d) {
                const int32_t i = i0 + d;
                out[d] = _mm256_setzero_ps();
                if (i > 0 && d < r) out[d] = element(s, move_of(H[d], L[d], hp, lp, cp), i, k);
                hp = H[d], lp = L[d], cp = C[d];
            }
        }
        transpose(out);
        for (int j = 0; j < count; ++j) _mm256_mask_storeu_ps(call.p[j] + i0, days, out[j]);
    }
    call.look_back = 2 * n;
    return ((1u << count) - 1) & ~uint32_t(bad);
}

}  // namespace
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

void dirmove_lane_kernels(LaneKernels& k)
{
#if defined(KEL_DIRMOVE_LANES)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        k.adx = adx_lanes;
#else
    (void)k;
#endif
}

}  // namespace indicators
