// The dirmove family's lane kernel: adx(n) of up to eight securities at once,
// one in each lane of the AVX-512 registers.  Every lane takes the steps of
// the built-in (dirmove.cpp) in the same order and precision: the day's
// movement and true range in float, the seed sums in float, the three Wilder
// smoothings and the average in double with the same quick test and the same
// settling of ties in line, the index what the built-in's table holds (here
// computed, the table being slow to read in lanes), R of the average.  A lane
// whose step the quick test cannot vouch for, and whose tie is not one
// settled in line, takes the built-in's own step for that element alone.
//
// The quotes are read eight days at a time from each lane's arrays and
// transposed, so that a register holds one day of the eight securities; the
// results are transposed back the same way, unless only each lane's value
// is wanted (then only the blocks that hold a lane's wanted day compute
// their days' results, and only those elements are stored).
#include "indicators/dirmove_steps.h"
#include "fast/lanes_families.h"

#include "fast/lanes_simd.h"

#if defined(KEL_LANES_AVX512)
#include <algorithm>
#include <cstdint>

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
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
namespace {

#define KEL_LANES_STEP KEL_LANES_TARGET __attribute__((always_inline)) inline

// The constants of a call.
struct Constants {
    int32_t n = 0, first = 0;   // the period; the first element of the average
    __m512d keep, share;        // (n - 1) / n, 1 / n
    __m512d least, top;         // the tie rule's bounds, 2^-D and 2^(23 + D)
};

KEL_LANES_STEP Constants constants_of(int32_t n)
{
    const Smoothing smoothing(n);
    Constants k;
    k.n = n;
    k.first = 2 * n - 1;
    k.keep = _mm512_set1_pd(smoothing.keep);
    k.share = _mm512_set1_pd(smoothing.share);
    k.least = _mm512_set1_pd(smoothing.least);
    k.top = _mm512_set1_pd(smoothing.top);
    return k;
}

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

// Days i0 .. i0 + 7 of the eight lanes' arrays as columns; the days outside
// `days` are not read and stand as 0.  `finite` keeps the greatest of the
// values' bits without the sign: at 0x7f800000 or above, a NaN or an
// infinity was among them.
KEL_LANES_STEP void load_days(const float* const a[LANES], int32_t i0, __mmask8 days, __m256 out[8], __m256i& finite)
{
    if (days == 0xff)
        for (int k = 0; k < LANES; ++k) out[k] = _mm256_loadu_ps(a[k] + i0);
    else
        for (int k = 0; k < LANES; ++k) out[k] = _mm256_maskz_loadu_ps(days, a[k] + i0);
    transpose8(out);
    const __m256i magnitude = _mm256_set1_epi32(0x7fffffff);
    for (int d = 0; d < 8; ++d)
        finite = _mm256_max_epu32(finite, _mm256_and_si256(_mm256_castps_si256(out[d]), magnitude));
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
    // Equal moves count as negative movement.  The comparisons give all
    // ones or zeros in each lane (no mask registers: they are few).
    __m256 plus = _mm256_and_ps(_mm256_cmp_ps(up, zero, _CMP_GT_OQ),
                                _mm256_or_ps(_mm256_cmp_ps(dn, zero, _CMP_GE_OQ), _mm256_cmp_ps(up, a, _CMP_GT_OQ)));
    __m256 minus = _mm256_andnot_ps(plus, _mm256_cmp_ps(dn, zero, _CMP_LT_OQ));
    __m256 hl = abs_of(_mm256_sub_ps(h, l)), hc = abs_of(_mm256_sub_ps(h, cp)), lc = abs_of(_mm256_sub_ps(l, cp));
    __m256 range = _mm256_max_ps(_mm256_max_ps(hl, hc), lc);
    return {_mm256_and_ps(plus, up), _mm256_and_ps(minus, a), range};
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

// The lanes in the normal floats' range, and those where x is 0, which the
// built-in's step as written gives as 0, as the rounding here does.
KEL_LANES_STEP __mmask8 normal_or_zero(__m512i bits)
{
    return _mm512_cmplt_epu64_mask(_mm512_sub_epi64(bits, _mm512_set1_epi64(int64_t(1023 - 126) << 52)),
                                   _mm512_set1_epi64(int64_t(253) << 52)) |
           _mm512_cmpeq_epi64_mask(bits, _mm512_setzero_si512());
}

// x between 0 and the least normal float, where the built-in's step takes
// rounds_as_written's slower test: x's float when x (1 - 2^-40) and x (1 +
// 2^-40) round to the same float, the step as written otherwise.  That is
// settled here too.  Every term (V, D; A, p) is then a multiple of the
// least float u = 2^-149 below 2^24 u, so the exact value e is either a
// midpoint M of the floats there (a multiple of u / 2) or at least u / 2n
// (2^-16 u) from every one, while x is within 2^-28 u of e (three roundings
// of 2^-53 on values below 2^23 u) and x 2^-40 is below 2^-17 u.  So when
// the test fails, e is M, the steps as written are exact (V / n is then a
// multiple of u / 2) and give M rounded to even: floor(x / u) = j, and the
// even of j and j + 1.  On prices that stop moving the smoothed values
// decay by (n - 1) / n a day into these floats and stay there (the least
// ones round back to themselves), so every such day is one of these.
KEL_LANES_STEP __mmask8 tiny_settled(__m512d x, __m512i bits, __m512d& r)
{
    __mmask8 tiny = _mm512_cmplt_epu64_mask(_mm512_sub_epi64(bits, _mm512_set1_epi64(1)),
                                            _mm512_set1_epi64((int64_t(1023 - 126) << 52) - 1));
    if (!tiny) [[likely]]
        return 0;
    __m256 lo = _mm512_cvtpd_ps(_mm512_mul_pd(x, _mm512_set1_pd(1 - 0x1p-40)));
    __m256 hi = _mm512_cvtpd_ps(_mm512_mul_pd(x, _mm512_set1_pd(1 + 0x1p-40)));
    __mmask8 same = _mm256_cmp_ps_mask(lo, hi, _CMP_EQ_OQ);
    __m512i j = _mm512_cvttpd_epi64(_mm512_mul_pd(x, _mm512_set1_pd(0x1p149)));
    j = _mm512_add_epi64(j, _mm512_and_si512(j, _mm512_set1_epi64(1)));
    __m512d even = _mm512_mul_pd(_mm512_cvtepi64_pd(j), _mm512_set1_pd(0x1p-149));
    __m512d tied = _mm512_mask_blend_pd(same, even, _mm512_cvtps_pd(_mm512_cvtpd_ps(x)));
    r = _mm512_mask_blend_pd(tiny, r, tied);
    return tiny;
}

// The built-in's step for the lanes of `cold`, one lane at a time, the
// other lanes of r kept.  Values in and out, not references, so that the
// loop's values need no place in memory.
KEL_LANES_TARGET __attribute__((noinline, cold)) __m512d wilder_as_built(__m512d r, __m512d V, __m512d D, __mmask8 cold,
                                                                          int32_t n)
{
    alignas(64) double out[LANES], v[LANES], d[LANES];
    _mm512_store_pd(out, r);
    _mm512_store_pd(v, V);
    _mm512_store_pd(d, D);
    for (int k = 0; k < LANES; ++k)
        if (cold >> k & 1) out[k] = wilder_step(static_cast<float>(v[k]), static_cast<float>(d[k]), n);
    return _mm512_load_pd(out);
}

KEL_LANES_TARGET __attribute__((noinline, cold)) __m512d average_as_built(__m512d r, __m512d A, __m256 p, __mmask8 cold,
                                                                           int32_t n)
{
    alignas(64) double out[LANES], a[LANES];
    alignas(32) float q[LANES];
    _mm512_store_pd(out, r);
    _mm512_store_pd(a, A);
    _mm256_store_ps(q, p);
    for (int k = 0; k < LANES; ++k)
        if (cold >> k & 1) out[k] = average_step(static_cast<float>(a[k]), q[k], n);
    return _mm512_load_pd(out);
}

KEL_LANES_TARGET __attribute__((noinline, cold)) __m256 index_as_built(__m256 r, __m512d plus, __m512d minus,
                                                                         __m512d range, __mmask8 cold)
{
    alignas(64) double P[LANES], M[LANES], T[LANES];
    alignas(32) float out[LANES];
    _mm512_store_pd(P, plus);
    _mm512_store_pd(M, minus);
    _mm512_store_pd(T, range);
    _mm256_store_ps(out, r);
    for (int k = 0; k < LANES; ++k)
        if (cold >> k & 1) out[k] = dirmove_index(P[k], M[k], T[k]);
    return _mm256_load_ps(out);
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
    __m512d r = rounded(bits, clear);
    cold |= __mmask8(~((normal_or_zero(bits) & (clear | terms)) | tiny_settled(x, bits, r)));
    return r;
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
    __m512d r = rounded(bits, clear);
    cold |= __mmask8(~((normal_or_zero(bits) & (clear | terms)) | tiny_settled(x, bits, r)));
    return r;
}

// The three smoothings to the day of `m`.
KEL_LANES_STEP void smooth(State& s, const Move& m, const Constants& k)
{
    __mmask8 cold = 0;
    __m512d D = _mm512_cvtps_pd(m.plus);
    __m512d plus = wilder_lanes(s.plus, D, k, cold);
    if (cold) [[unlikely]]
        plus = wilder_as_built(plus, s.plus, D, cold, k.n);
    cold = 0;
    D = _mm512_cvtps_pd(m.minus);
    __m512d minus = wilder_lanes(s.minus, D, k, cold);
    if (cold) [[unlikely]]
        minus = wilder_as_built(minus, s.minus, D, cold, k.n);
    cold = 0;
    D = _mm512_cvtps_pd(m.range);
    __m512d range = wilder_lanes(s.range, D, k, cold);
    if (cold) [[unlikely]]
        range = wilder_as_built(range, s.range, D, cold, k.n);
    s.plus = plus;
    s.minus = minus;
    s.range = range;
}

// The index of two whole percentages a and b below 128 in every lane, what
// the built-in's table holds: R(store(100 |a - b| / s)) for s = a + b > 0,
// and 0 for s = 0.  With d = |a - b|, 100 d / s is a fraction of a
// denominator s <= 254, so it is either a half exactly (which store keeps)
// or farther than 1 / 508 from one (which no rounding to float crosses):
// the index is floor((200 d + s) / 2s).  Numerator and denominator are whole
// floats below 2^24, and the quotient, below 101, is either whole (and the
// float division exact) or farther than 1 / 508 from the next whole number,
// far more than its float unit (2^-17), so the floor of the float quotient
// is the index.  A zero s makes the denominator 1 and the numerator 0.
KEL_LANES_STEP __m256 index_of_percentages(__m256 a, __m256 b)
{
    __m256 s = _mm256_add_ps(a, b), d = abs_of(_mm256_sub_ps(a, b));
    __m256 numerator = _mm256_add_ps(_mm256_mul_ps(d, _mm256_set1_ps(200.0f)), s);
    __m256 denominator = _mm256_max_ps(_mm256_add_ps(s, s), _mm256_set1_ps(1.0f));
    return _mm256_roundscale_ps(_mm256_div_ps(numerator, denominator), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// dx's element of every lane from the smoothed values: the table's entry
// (index_of_percentages) for the two whole percentages where the doubles
// settle both (as the built-in finds them: x + 2^52 holds R(x) in its low
// bits), the built-in's own computation in the other lanes.
KEL_LANES_STEP __m256 index_lanes(__m512d P, __m512d M, __m512d T)
{
    const __m512d magic = _mm512_set1_pd(0x1p52);
    const __m512d margin = _mm512_set1_pd(0.5 - 0x1p-15);
    const __m512d below = _mm512_set1_pd(0x1p52 + dirmove_index_side);
    __m512d per = _mm512_div_pd(_mm512_set1_pd(100.0), _mm512_max_pd(_mm512_set1_pd(0x1p-600), T));
    __m512d x = _mm512_mul_pd(P, per), y = _mm512_mul_pd(M, per);
    __m512d xr = _mm512_add_pd(x, magic), yr = _mm512_add_pd(y, magic);
    __m512d xo = _mm512_abs_pd(_mm512_sub_pd(x, _mm512_sub_pd(xr, magic)));
    __m512d yo = _mm512_abs_pd(_mm512_sub_pd(y, _mm512_sub_pd(yr, magic)));
    __mmask8 settled = _mm512_cmp_pd_mask(xo, margin, _CMP_LT_OQ) & _mm512_cmp_pd_mask(xr, below, _CMP_LT_OQ) &
                       _mm512_cmp_pd_mask(yo, margin, _CMP_LT_OQ) & _mm512_cmp_pd_mask(yr, below, _CMP_LT_OQ);
    // The two whole percentages, 0 in the lanes not settled.
    __m256 a = _mm512_cvtpd_ps(_mm512_maskz_sub_pd(settled, xr, magic));
    __m256 b = _mm512_cvtpd_ps(_mm512_maskz_sub_pd(settled, yr, magic));
    __m256 r = index_of_percentages(a, b);
    if (__mmask8 cold = __mmask8(~settled)) [[unlikely]]
        r = index_as_built(r, P, M, T, cold);
    return r;
}

KEL_LANES_STEP __m256 whole_of(__m512d A)
{
    // R of the average: the floor of A + 0.5 (A >= 0) is its truncation.
    __m512d t = _mm512_roundscale_pd(_mm512_add_pd(A, _mm512_set1_pd(0.5)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    return _mm512_cvtpd_ps(t);
}

KEL_LANES_STEP __m256 average_step_of(State& s, __m256 p, const Constants& k)
{
    __mmask8 cold = 0;
    __m512d A = average_lanes(s.average, p, k, cold);
    if (cold) [[unlikely]]
        A = average_as_built(A, s.average, p, cold, k.n);
    s.average = A;
    return whole_of(A);
}

// The main loop's days in a quicker form, without mask registers (the
// processor has few of them): each step gives what the steps above give
// wherever they need no lane of the built-in's own step.  For the smoothings
// and the average, main_block decides that once for a block of days from
// bounds kept over its days (a Span), for the index from `trouble` (the sign
// bit of a lane), and takes any pass that may need such a lane again by the
// steps above.  A sign bit stands for a comparison: for values below 2^63,
// a - b is negative exactly when a < b, and doubles at least 0 compare as
// their bits do (as unsigned numbers, 0 - 1 is the greatest).
KEL_LANES_STEP __m512i bits_of(__m512d x)
{
    return _mm512_castpd_si512(x);
}

// x rounded as `rounded` rounds it, with a tie settled in line, in one sum:
// the 29 bits below the float's, b, plus 2^28 + 64 when the float below x is
// odd, or plus 2^28 - 65 when it is even, carry into the float's last bit
// exactly when x rounds up.  Near a midpoint (b within 64 of 2^28) that is
// when the float below is odd, which makes the even one; elsewhere (b at
// most 2^28 - 65, or at least 2^28 + 65) when b >= 2^28, to nearest.
KEL_LANES_STEP __m512i rounded_quick(__m512i bits)
{
    const __m512i low = _mm512_set1_epi64(below_float);
    __m512i odd = _mm512_srai_epi64(_mm512_slli_epi64(bits, 63 - 29), 63);
    __m512i add = _mm512_ternarylogic_epi64(odd, _mm512_set1_epi64((int64_t(1) << 28) + 64),
                                            _mm512_set1_epi64((int64_t(1) << 28) - 65), 0xca);
    return _mm512_andnot_si512(low, _mm512_add_epi64(bits, add));
}

// Over a block, in every lane, as unsigned bits: the least nonzero V (bits
// less 1, so that 0 is the greatest) and D of a smoothing's steps, its
// greatest x, and (shared by the smoothings) the least nonzero x.  Every
// step of the block rounds as its quick form does (wilder_lanes settles it
// in line) when x is 0 or in the normal floats, and V and a nonzero D are
// at least x 2^-D: the tie rule, which needs V only where x is near a
// midpoint, and where V is 0, x is D, a float, clear of them.  The bounds
// vouch for every day at once: each V and nonzero D at least the greatest
// x 2^-D, the least nonzero x at least 2^-126, the greatest below 2^127.
struct Span {
    __m512i v, d, x;
};

KEL_LANES_STEP Span empty_span()
{
    return {_mm512_set1_epi64(-1), _mm512_set1_epi64(-1), _mm512_setzero_si512()};
}

KEL_LANES_STEP void widen(__m512i& least, __m512i value)   // least nonzero
{
    least = _mm512_min_epu64(least, _mm512_sub_epi64(value, _mm512_set1_epi64(1)));
}

KEL_LANES_STEP __m512d wilder_quick(__m512d V, __m512d D, const Constants& k, Span& span, __m512i& x_least)
{
    __m512d x = _mm512_add_pd(_mm512_mul_pd(V, k.keep), D);
    __m512i bits = bits_of(x);
    widen(span.v, bits_of(V));
    widen(span.d, bits_of(D));
    widen(x_least, bits);
    span.x = _mm512_max_epu64(span.x, bits);
    return _mm512_castsi512_pd(rounded_quick(bits));
}

// The lanes where x went outside the normal floats (0 aside) in the block.
KEL_LANES_STEP __mmask8 outside(__m512i x_least, __m512i x_most)
{
    return _mm512_cmplt_epu64_mask(x_least, _mm512_set1_epi64((int64_t(1023 - 126) << 52) - 1)) |
           _mm512_cmpge_epu64_mask(x_most, _mm512_set1_epi64(int64_t(1023 + 127) << 52));
}

// The lanes where a smoothing's block may hold a step its quick form does
// not settle (for the average, `span.d` stays at its start, no bound).
KEL_LANES_STEP __mmask8 unsettled(const Span& span, const Constants& k)
{
    __m512i least = _mm512_sub_epi64(bits_of(_mm512_mul_pd(_mm512_castsi512_pd(span.x), k.least)),
                                     _mm512_set1_epi64(1));
    return _mm512_cmplt_epu64_mask(span.v, least) | _mm512_cmplt_epu64_mask(span.d, least);
}

// The average's step: x rounds as its quick form does when it is 0 or in
// the normal floats and A is 0 or at least x 2^-D.  The tie rule's other
// bound, x below 2^(23 + D) for a nonzero index, always holds here: the
// index is at most 100, and so is every average of it, x below 101, while
// D >= 7 for every period.
KEL_LANES_STEP __m512d average_quick(__m512d A, __m256 p, const Constants& k, Span& span, __m512i& x_least)
{
    __m512d x = _mm512_add_pd(_mm512_mul_pd(A, k.keep), _mm512_mul_pd(_mm512_cvtps_pd(p), k.share));
    __m512i bits = bits_of(x);
    widen(span.v, bits_of(A));
    widen(x_least, bits);
    span.x = _mm512_max_epu64(span.x, bits);
    return _mm512_castsi512_pd(rounded_quick(bits));
}

// index_lanes: the same percentages, trouble where either is not settled.
// The lanes not settled take 127 before they are made floats, so that no
// conversion overflows.
KEL_LANES_STEP __m256 index_quick(__m512d P, __m512d M, __m512d T, __m512i& trouble)
{
    const __m512d magic = _mm512_set1_pd(0x1p52);
    const __m512i margin = bits_of(_mm512_set1_pd(0.5 - 0x1p-15));
    const __m512i below = bits_of(_mm512_set1_pd(0x1p52 + dirmove_index_side));
    const __m512d most = _mm512_set1_pd(dirmove_index_side - 1);
    __m512d per = _mm512_div_pd(_mm512_set1_pd(100.0), _mm512_max_pd(_mm512_set1_pd(0x1p-600), T));
    __m512d x = _mm512_mul_pd(P, per), y = _mm512_mul_pd(M, per);
    __m512d xr = _mm512_add_pd(x, magic), yr = _mm512_add_pd(y, magic);
    __m512d xw = _mm512_sub_pd(xr, magic), yw = _mm512_sub_pd(yr, magic);
    __m512d xo = _mm512_abs_pd(_mm512_sub_pd(x, xw)), yo = _mm512_abs_pd(_mm512_sub_pd(y, yw));
    // Settled: xo < margin and xr < below, the same of y.
    __m512i xs = _mm512_ternarylogic_epi64(_mm512_sub_epi64(bits_of(xo), margin), _mm512_sub_epi64(bits_of(xr), below),
                                           _mm512_sub_epi64(bits_of(yo), margin), 0x80);
    __m512i settled = _mm512_and_si512(xs, _mm512_sub_epi64(bits_of(yr), below));
    trouble = _mm512_ternarylogic_epi64(trouble, settled, settled, 0xf3);   // trouble or not settled
    __m256 a = _mm512_cvtpd_ps(_mm512_min_pd(xw, most)), b = _mm512_cvtpd_ps(_mm512_min_pd(yw, most));
    return index_of_percentages(a, b);
}

// The eight days of a block of the main loop, in three passes, so that the
// days of the index (two divisions each) overlap instead of each day's
// chain through the smoothing, the index and the average waiting on the day
// before.  Each pass takes the quick forms, and where they mark any lane on
// any day of the block, the pass is taken again by the steps above from the
// same values.  `prev` holds the high, low and close of the day before.
struct Block {
    __m256 H[8], L[8], C[8];
    __m256 prev[3];
};

KEL_LANES_TARGET __attribute__((noinline)) State smooth_block(State s, const Block& b, const Constants& k,
                                                               __m512d P[8], __m512d M[8], __m512d T[8])
{
    __m256 hp = b.prev[0], lp = b.prev[1], cp = b.prev[2];
    for (int d = 0; d < 8; ++d) {
        smooth(s, move_of(b.H[d], b.L[d], hp, lp, cp), k);
        P[d] = s.plus, M[d] = s.minus, T[d] = s.range;
        hp = b.H[d], lp = b.L[d], cp = b.C[d];
    }
    return s;
}

KEL_LANES_TARGET __attribute__((noinline)) void index_block(const __m512d P[8], const __m512d M[8],
                                                             const __m512d T[8], __m256 dx[8])
{
    for (int d = 0; d < 8; ++d) dx[d] = index_lanes(P[d], M[d], T[d]);
}

KEL_LANES_TARGET __attribute__((noinline)) State average_block(State s, const __m256 dx[8], const Constants& k,
                                                                __m256 out[8])
{
    for (int d = 0; d < 8; ++d) out[d] = average_step_of(s, dx[d], k);
    return s;
}

// With `last_only`, the days' results (out) are left out of the quick pass;
// average_block, which takes the pass again, still writes them.
template <bool last_only>
KEL_LANES_STEP void main_block(State& s, const Block& b, const Constants& k, __m256 out[8])
{
    const State before = s;
    __m512d P[8], M[8], T[8];
    Span plus = empty_span(), minus = plus, range = plus;
    __m512i x_least = _mm512_set1_epi64(-1);
    __m256 hp = b.prev[0], lp = b.prev[1], cp = b.prev[2];
    for (int d = 0; d < 8; ++d) {
        Move m = move_of(b.H[d], b.L[d], hp, lp, cp);
        P[d] = s.plus = wilder_quick(s.plus, _mm512_cvtps_pd(m.plus), k, plus, x_least);
        M[d] = s.minus = wilder_quick(s.minus, _mm512_cvtps_pd(m.minus), k, minus, x_least);
        T[d] = s.range = wilder_quick(s.range, _mm512_cvtps_pd(m.range), k, range, x_least);
        hp = b.H[d], lp = b.L[d], cp = b.C[d];
    }
    __m512i x_most = _mm512_max_epu64(_mm512_max_epu64(plus.x, minus.x), range.x);
    if (unsettled(plus, k) | unsettled(minus, k) | unsettled(range, k) | outside(x_least, x_most)) [[unlikely]]
        s = smooth_block(before, b, k, P, M, T);

    __m256 dx[8];
    __m512i trouble = _mm512_setzero_si512();
    for (int d = 0; d < 8; ++d) dx[d] = index_quick(P[d], M[d], T[d], trouble);
    if (_mm512_movepi64_mask(trouble)) [[unlikely]]
        index_block(P, M, T, dx);

    __m512d A = s.average;
    Span average = empty_span();
    x_least = _mm512_set1_epi64(-1);
    for (int d = 0; d < 8; ++d) {
        A = average_quick(A, dx[d], k, average, x_least);
        if constexpr (!last_only) out[d] = whole_of(A);
    }
    if (unsettled(average, k) | outside(x_least, average.x)) [[unlikely]] {
        s = average_block(s, dx, k, out);
        return;
    }
    s.average = A;
}

// A block that holds a day some lane wants, with `last_only`: the whole
// block as main_block<false> takes it, its days' results in out.  Out of
// line, so that the loop for the last elements alone stays as it is.
KEL_LANES_TARGET __attribute__((noinline)) State wanted_block(State s, const Block& b, const Constants& k,
                                                               __m256 out[8])
{
    main_block<false>(s, b, k, out);
    return s;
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
    __m256 dx = index_lanes(s.plus, s.minus, s.range);
    if (i < k.first) {
        s.sum_index = _mm256_add_ps(s.sum_index, dx);
        if (i == k.first - 1) s.average = _mm512_cvtps_pd(_mm256_div_ps(s.sum_index, _mm256_set1_ps(float(k.n))));
        return zero;
    }
    return average_step_of(s, dx, k);
}

// With `last_only`, only each lane's value is stored: every step of the
// state is taken as ever (the value is the average's last step), but the
// days' results, their transposes and their stores are left out, except in
// the blocks that hold a day a lane wants before N - 1 (call.last).
template <bool last_only>
KEL_LANES_TARGET uint32_t adx_lanes_of(LaneCall& call)
{
    const int32_t N = call.N, n = call.n, count = call.count;
    if (count < 1 || count > LANES || n < 1 || N < 2 * n || N < 2) return 0;
    // With last_only, the days the lanes want before N - 1, ascending, and
    // each lane's value; a lane wanting a day outside the call is undone.
    struct Wanted {
        int32_t day, lane;
    } early[LANES];
    int wanted = 0, next = 0;
    uint32_t outside_call = 0;
    alignas(32) float value[LANES] = {};
    if constexpr (last_only)
        for (int j = 0; j < count; ++j) {
            const int32_t w = call.wanted(j);
            if (!call.wants_in_call(j)) {
                outside_call |= 1u << j;
            } else if (w != N - 1) {
                int at = wanted++;
                for (; at > 0 && early[at - 1].day > w; --at) early[at] = early[at - 1];
                early[at] = {w, j};
            }
        }
    // Lanes past count repeat lane 0's quotes; their results are not stored.
    const float *h[LANES], *l[LANES], *c[LANES];
    for (int k = 0; k < LANES; ++k) {
        int from = k < count ? k : 0;
        h[k] = call.h[from];
        l[k] = call.l[from];
        c[k] = call.c[from];
    }
    const Constants k = constants_of(n);

    State s;
    s.sum_plus = s.sum_minus = s.sum_range = s.sum_index = _mm256_setzero_ps();
    s.plus = s.minus = s.range = s.average = _mm512_setzero_pd();
    __m256 hp = _mm256_setzero_ps(), lp = hp, cp = hp;   // the day before's
    __m256i finite = _mm256_setzero_si256();             // see load_days
    for (int32_t i0 = 0; i0 < N; i0 += 8) {
        const int32_t r = std::min(8, N - i0);
        const __mmask8 days = __mmask8((1u << r) - 1);
        Block b;
        __m256 out[8];
        load_days(h, i0, days, b.H, finite);
        load_days(l, i0, days, b.L, finite);
        load_days(c, i0, days, b.C, finite);
        const bool wanted_here = last_only && next < wanted && early[next].day < i0 + 8;
        if (i0 >= k.first && r == 8) {
            b.prev[0] = hp, b.prev[1] = lp, b.prev[2] = cp;
            if (wanted_here) [[unlikely]]
                s = wanted_block(s, b, k, out);
            else
                main_block<last_only>(s, b, k, out);
            hp = b.H[7], lp = b.L[7], cp = b.C[7];
        } else {
            for (int d = 0; d < 8; ++d) {
                const int32_t i = i0 + d;
                out[d] = _mm256_setzero_ps();
                if (i > 0 && d < r) out[d] = element(s, move_of(b.H[d], b.L[d], hp, lp, cp), i, k);
                hp = b.H[d], lp = b.L[d], cp = b.C[d];
            }
        }
        if constexpr (last_only) {
            for (; wanted_here && next < wanted && early[next].day < i0 + 8; ++next) {
                alignas(32) float day[LANES];
                _mm256_store_ps(day, out[early[next].day - i0]);
                value[early[next].lane] = day[early[next].lane];
            }
            continue;
        }
        transpose8(out);
        if (r == 8)
            for (int j = 0; j < count; ++j) _mm256_storeu_ps(call.p[j] + i0, out[j]);
        else
            for (int j = 0; j < count; ++j) _mm256_mask_storeu_ps(call.p[j] + i0, days, out[j]);
    }
    call.look_back = 2 * n;
    // Lanes with a NaN or an infinity among their quotes are left undone.
    __mmask8 bad = _mm256_cmpge_epu32_mask(finite, _mm256_set1_epi32(0x7f800000));
    const uint32_t done = ((1u << count) - 1) & ~uint32_t(bad) & ~outside_call;
    if constexpr (last_only) {
        // N >= 2n: the last element is always one of the average's.
        alignas(32) float last[LANES];
        _mm256_store_ps(last, whole_of(s.average));
        for (int j = 0; j < count; ++j) {
            const int32_t w = call.wanted(j);
            if (done >> j & 1) call.p[j][w] = w == N - 1 ? last[j] : value[j];
        }
    }
    return done;
}

KEL_LANES_TARGET uint32_t adx_lanes(LaneCall& call)
{
    return call.last_only ? adx_lanes_of<true>(call) : adx_lanes_of<false>(call);
}

KEL_LANES_TARGET void index_of_eight(const float a[LANES], const float b[LANES], float out[LANES])
{
    _mm256_storeu_ps(out, index_of_percentages(_mm256_loadu_ps(a), _mm256_loadu_ps(b)));
}

// One step of a smoothing (Wilder's, or with `average` the average's) in
// every lane as main_block takes it: the quick form where its bounds vouch
// for it, the careful steps otherwise.
KEL_LANES_TARGET void step_of_eight(bool average, const float V[LANES], const float D[LANES], int32_t n,
                                    float out[LANES])
{
    const Constants k = constants_of(n);
    const __m512d v = _mm512_cvtps_pd(_mm256_loadu_ps(V));
    const __m256 d = _mm256_loadu_ps(D);
    Span span = empty_span();
    __m512i x_least = _mm512_set1_epi64(-1);
    __m512d r = average ? average_quick(v, d, k, span, x_least)
                        : wilder_quick(v, _mm512_cvtps_pd(d), k, span, x_least);
    if (unsettled(span, k) | outside(x_least, span.x)) {
        if (average) {
            State s;
            s.average = v;
            average_step_of(s, d, k);
            r = s.average;
        } else {
            __mmask8 cold = 0;
            __m512d D8 = _mm512_cvtps_pd(d);
            r = wilder_lanes(v, D8, k, cold);
            if (cold) r = wilder_as_built(r, v, D8, cold, n);
        }
    }
    _mm256_storeu_ps(out, _mm512_cvtpd_ps(r));
}

}  // namespace
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

bool dirmove_lane_index(const float a[LANES], const float b[LANES], float out[LANES])
{
#if defined(KEL_DIRMOVE_LANES)
    if (!lane_kernels().adx) return false;
    index_of_eight(a, b, out);
    return true;
#else
    (void)a, (void)b, (void)out;
    return false;
#endif
}

bool dirmove_lane_step(bool average, const float V[LANES], const float D[LANES], int32_t n, float out[LANES])
{
#if defined(KEL_DIRMOVE_LANES)
    if (!lane_kernels().adx) return false;
    step_of_eight(average, V, D, n, out);
    return true;
#else
    (void)average, (void)V, (void)D, (void)n, (void)out;
    return false;
#endif
}

void dirmove_lane_kernels(LaneKernels& k)
{
#if defined(KEL_DIRMOVE_LANES)
    k.adx = adx_lanes;
#else
    (void)k;
#endif
}

}  // namespace indicators
