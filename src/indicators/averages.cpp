// Moving averages, momentum and oscillators: mov (simple, weighted,
// exponential), mo, roc, rsi, stoch, cci, macd and macdtrigger.
//
// "Stored" values are rounded to float at that point (the running totals and
// averages below are floats on purpose); everything else is long double.
// One operation on two floats whose result is stored is done in float: the
// float result of an IEEE operation is the exact result rounded once, and so
// is the long double result rounded to float (64 bits hold more than twice
// 24 + 1).  Longer expressions take the shortcut of rounds_as_written, with
// the expression as written beside it for the values it cannot vouch for.
// Periods below 1 give the zero result and leave the look-back alone.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define KEL_WIDE_TYPICAL 1
#endif

#include "indicators/averages_steps.h"
#include "indicators/indicators.h"
#include "indicators/rsi_steps.h"
#include "machine/errors.h"
#include "machine/machine.h"

namespace indicators {

// Work arrays of the family, kept from call to call.
struct AveragesScratch {
    std::vector<float> deviations, typical;   // cci's deviations and typical prices
    std::vector<double> typical_kept;         // and the doubles that stand for them (or no_shortcut)
};
static AveragesScratch averages_scratch;

// Two days a pass of the main loop, the same additions in the same order:
// only the loop's own counting and test are shared.
KEL_KERNEL static void moving_simple(float* out, const float* a, int32_t N, int32_t n)
{
    const float divisor = static_cast<float>(n);
    float T = 0;
    int32_t i = 0;
    for (; i < n - 1 && i < N; ++i) T += a[i];
    if (i < N) {
        T += a[i];
        out[i] = T / divisor;
    }
    if (++i >= N) return;
    const float* in = a + i;       // the element that enters the window
    const float* old = a + i - n;  // the element that leaves it
    float* to = out + i;
    for (const float* end = in + ((N - i) & ~1); in != end; in += 2, old += 2, to += 2) {
        T = simple_moved(T, in[0], old[0]);
        to[0] = T / divisor;
        T = simple_moved(T, in[1], old[1]);
        to[1] = T / divisor;
    }
    if ((N - i) & 1) {
        T = simple_moved(T, in[0], old[0]);
        to[0] = T / divisor;
    }
}

// Weights 1 .. n from the oldest element of the window; the divisor
// n(n + 1)/2 is exact (a 16-bit product would wrap from n = 181).
static void moving_weighted(float* out, const float* a, int32_t N, int32_t n)
{
    LD D = LD(n) * (n + 1) / 2;
    for (int32_t i = n - 1; i < N; ++i) {
        const float* w = a + (i - n + 1);
        float W = 0;
        for (int32_t j = 0; j < n; ++j) W = store(LD(W) + LD(j + 1) * w[j]);
        out[i] = store(LD(W) / D);
    }
}

#if defined(__SSE2__)
// Two exponential averages of the same x in one register, each lane
// smooth_kept's step.
struct SmoothPair {
    __m128d beta, alpha;

    [[gnu::noinline, gnu::cold]] __m128d settle(__m128d E, __m128d s, float x) const
    {
        double Es[2], ss[2], b[2], a[2];
        _mm_storeu_pd(Es, E);
        _mm_storeu_pd(ss, s);
        _mm_storeu_pd(b, beta);
        _mm_storeu_pd(a, alpha);
        double r[2];
        for (int j = 0; j < 2; ++j) r[j] = smooth_settled(Es[j], b[j], a[j], x, ss[j]);
        return _mm_set_pd(r[1], r[0]);
    }

    __m128d sum(__m128d E, float x) const   // E beta + alpha x
    {
        return smooth_sum(E, beta, alpha, _mm_set1_pd(x));
    }

    __m128d step(__m128d E, float x) const
    {
        __m128d s = sum(E, x);
        if (both_clear(s)) [[likely]] return float_precision(s);
        return settle(E, s, x);
    }

    static float difference(__m128d E)   // float(low lane) - float(high lane)
    {
        __m128 f = _mm_cvtpd_ps(E);
        return _mm_cvtss_f32(_mm_sub_ss(f, _mm_shuffle_ps(f, f, 1)));
    }
};

// both_clear of three pairs at once.
static inline bool all_clear(__m128d a, __m128d b, __m128d c)
{
    __m128i ab = _mm_packs_epi32(clear_key(a), clear_key(b)), cc = _mm_packs_epi32(clear_key(c), clear_key(c));
    return _mm_movemask_epi8(_mm_packs_epi16(ab, cc)) == 0x5555;
}
#endif

// True when no |a[i]| reaches 2^100 (nor is a NaN), so that no sum or
// difference a kernel forms from such values and their averages overflows.
KEL_KERNEL static bool moderate(const float* a, int32_t N)
{
    using Words8 = uint32_t __attribute__((vector_size(32)));
    constexpr uint32_t magnitude = 0x7fffffff, limit = 0x71800000;   // 2^100
    Words8 most{};
    int32_t i = 0;
    for (; i + 8 <= N; i += 8) {
        Words8 w;
        std::memcpy(&w, a + i, sizeof w);
        w &= magnitude;
        most = most > w ? most : w;
    }
    uint32_t m = 0;
    for (int j = 0; j < 8; ++j) m = std::max(m, most[j]);
    for (; i < N; ++i) m = std::max(m, std::bit_cast<uint32_t>(a[i]) & magnitude);
    return m < limit;
}

// Seeded with the first element; element 0 stays 0 for every n.
KEL_KERNEL static void moving_exponential(float* out, const float* a, int32_t N, int32_t n)
{
    float alpha = store(LD(2) / (n + 1));
    float beta = store(1 - LD(alpha));
    double E = a[0];   // n <= N, so N >= 1
    int32_t i = 1;
    for (; i < n - 1 && i < N; ++i) {
        E = smooth_kept(E, beta, alpha, a[i]);
        out[i] = 0;
    }
#if defined(__SSE2__)
    // Two steps, then one test of both sums: the second step is right when
    // the first sum was clear of midpoints, and both are kept when both were
    // (the second from a first rounded too early is never kept; its
    // arithmetic in double can neither overflow nor be invalid).
    const double b = beta, f = alpha;
    for (; i + 1 < N; i += 2) {
        double s1 = smooth_sum<double>(E, b, f, a[i]);
        double E1 = kept_float(s1);
        double s2 = smooth_sum<double>(E1, b, f, a[i + 1]);
        if (both_clear(_mm_set_pd(s2, s1))) [[likely]] {
            E = kept_float(s2);
        } else {
            E1 = smooth_kept(E, beta, alpha, a[i]);
            E = smooth_kept(E1, beta, alpha, a[i + 1]);
        }
        out[i] = static_cast<float>(E1);
        out[i + 1] = static_cast<float>(E);
    }
#endif
    for (; i < N; ++i) {
        E = smooth_kept(E, beta, alpha, a[i]);
        out[i] = static_cast<float>(E);
    }
}

float mov_into(float* out, const float* a, int32_t N, int16_t n, int16_t type)
{
    if (n >= 1) raise_look_back(n);
    // A period the data cannot fill gives 0 before the letter is looked at.
    if (n < 1 || n > N) return zero_result(out, N);
    int16_t letter = type >= 'a' && type <= 'z' ? static_cast<int16_t>(type - 'a' + 'A') : type;
    if (letter != 'S' && letter != 'W' && letter != 'E') {
        zero_result(out, N);
        script_error("Invalid 3rd parameter to mov()\n");
    }
    zero_result(out, n);   // each average writes every element from n - 1 on
    if (letter == 'S') moving_simple(out, a, N, n);
    else if (letter == 'W') moving_weighted(out, a, N, n);
    else moving_exponential(out, a, N, n);
    return last_of(out, N);
}

float mov(float* a, int16_t n, int16_t type)
{
    return mov_into(run.p, a, active_length(), n, type);
}

float mo(int16_t n)
{
    int32_t N = active_length();
    float* p = run.p;
    zero_result(p, N);
    if (n < 1) return 0;
    raise_look_back(n);
    if (n > N) return 0;
    const float* c = run.c;
    for (int32_t i = n; i < N; ++i) {
        LD v = c[i];
        if (c[i - n] != 0) v = LD(c[i]) / c[i - n];
        p[i] = store(v * 100);
    }
    return last_of(p, N);
}

float roc_into(float* out, const float* a, int32_t N, int16_t n, int16_t type)
{
    zero_result(out, N);
    if (n < 1) return 0;
    raise_look_back(n);
    if (n > N) return 0;
    for (int32_t i = n; i < N; ++i) {
        float d = a[i - n];
        float x = store(LD(a[i]) - d);
        if (type == '%') out[i] = d != 0 ? store(LD(x) / d * 100) : 0;
        else out[i] = x;
    }
    return last_of(out, N);
}

float roc(float* a, int16_t n, int16_t type)
{
    return roc_into(run.p, a, active_length(), n, type);
}

[[gnu::noinline, gnu::cold]] static void settle_both(const Wilder& w, double x[2], double A[2], const double g[2],
                                                     const float* c, int32_t i)
{
    x[0] = w.settle(x[0], A[0], g[0], c, i, false);
    x[1] = w.settle(x[1], A[1], g[1], c, i, true);
}

#if defined(__SSE2__)
// Both averages after day i from x = A keep + g (A those before it), x
// known not to be clear of midpoints in both lanes: each lane clear, a tie,
// or settled one by one.
[[gnu::noinline]] static __m128d settle_unclear_day(const Wilder& w, __m128d x, __m128d g, __m128d A,
                                                    const float* c, int32_t i)
{
    __m128d r;
    if (w.ties(x, g, A, c[i - 1], c[i], r)) return r;
    double xs[2], As[2], gs[2];
    _mm_storeu_pd(xs, x);
    _mm_storeu_pd(As, A);
    _mm_storeu_pd(gs, g);
    settle_both(w, xs, As, gs, c, i);
    return _mm_loadu_pd(xs);
}
#endif

KEL_KERNEL float rsi(int16_t n)
{
    int32_t N = active_length();
    float* p = run.p;
    if (n < 1 || n > N) return zero_result(p, N);
    zero_result(p, n);   // every element from n - 1 on is written below
    raise_look_back(n);
    const float* c = run.c;
    LD inv = LD(1) / n;
    float G = 0;
    float L = 0;
    rsi_seed_sums(c, n, G, L);
    // The seed averages the changes of elements 1 to n - 2 over n.
    int32_t k = std::max<int32_t>(1, n - 1);
    double U = 0, D = 0;   // the averages, floats kept in double
    if (k < N) {
        U = store(LD(G) * inv);
        D = store(LD(L) * inv);
        p[k] = strength(U, D);
    }
    const Wilder w(n);
#if defined(__SSE2__)
    // Both averages in one register, the loss's low; the changes beside
    // them, (loss, gain) / n from the closes (c[i - 1], c[i]).
    __m128d A = _mm_set_pd(U, D);
    const __m128d keep = _mm_set1_pd(w.keep), share = _mm_set1_pd(w.share);
    const __m128d loss_sign = _mm_set_pd(0.0, -0.0), zero = _mm_setzero_pd(), hundred = _mm_set1_pd(100);
    // The loss and gain of a change d (both lanes d) over n.
    auto shares = [&](__m128d d) { return _mm_mul_pd(_mm_max_pd(_mm_xor_pd(d, loss_sign), zero), share); };
    auto changes = [&](int32_t i) {
        __m128d closes = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + i - 1))));
        __m128d change = _mm_sub_sd(_mm_unpackhi_pd(closes, closes), closes);
        return shares(_mm_unpacklo_pd(change, change));
    };
    auto gain_of = [](__m128d A) { return _mm_cvtsd_f64(_mm_unpackhi_pd(A, A)); };
    // The averages after day i from x = A keep + g, A those before it.
    auto settle_unclear = [&w, c](__m128d x, __m128d g, __m128d A, int32_t i) {
        return settle_unclear_day(w, x, g, A, c, i);
    };
    auto settle = [&](__m128d x, __m128d g, __m128d A, int32_t i) {
        return both_clear(x) ? float_precision(x) : settle_unclear(x, g, A, i);
    };
    // Two days, then one test of both days' sums (the second day's is right
    // when the first day's was clear of midpoints; otherwise the days are
    // settled one after the other), and the two strengths in one division.
    // Both days' changes come from one subtraction of (c[i - 1], c[i]) from
    // (c[i], c[i + 1]), the same double(c[i]) - c[i - 1] lane by lane.  The
    // sum of the averages is taken at least 2^-1022: a nonzero sum of two
    // floats is already larger, and a zero one (no gain nor loss) makes the
    // strength 0 / 2^-1022 = 0, which the test of x refuses (a zero exponent),
    // so that strength() gives it its 0, without a branch of its own or a
    // division by 0.
    const __m128d least = _mm_set1_pd(0x1p-1022);
    int32_t i = n;
    for (; i + 1 < N; i += 2) {
        __m128d before = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + i - 1))));
        __m128d after = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + i))));
        __m128d change = _mm_sub_pd(after, before);
        __m128d g1 = shares(_mm_unpacklo_pd(change, change)), g2 = shares(_mm_unpackhi_pd(change, change));
        __m128d x1 = wilder_sum(A, keep, g1);
        __m128d A1 = float_precision(x1);
        __m128d x2 = wilder_sum(A1, keep, g2);
        int clear = _mm_movemask_epi8(_mm_packs_epi32(clear_key(x1), clear_key(x2)));
        if (clear == 0x3333) [[likely]] {
            A = float_precision(x2);
        } else {
            // x2 stands when the first day's sums were clear (A1 is then right).
            if ((clear & 0xff) != 0x33) {
                A1 = settle_unclear(x1, g1, A, i);
                x2 = wilder_sum(A1, keep, g2);
                A = settle(x2, g2, A1, i + 1);
            } else {
                A = settle_unclear(x2, g2, A1, i + 1);
            }
        }
        __m128d gains = _mm_unpackhi_pd(A1, A), losses = _mm_unpacklo_pd(A1, A);
        __m128d x = _mm_mul_pd(_mm_div_pd(gains, _mm_max_pd(_mm_add_pd(gains, losses), least)), hundred);
        if (both_clear(x)) [[likely]] {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + i), _mm_castps_si128(_mm_cvtpd_ps(x)));
            continue;
        }
        p[i] = strength(gain_of(A1), _mm_cvtsd_f64(A1));
        p[i + 1] = strength(gain_of(A), _mm_cvtsd_f64(A));
    }
    for (; i < N; ++i) {
        __m128d g = changes(i);
        A = settle(wilder_sum(A, keep, g), g, A, i);
        p[i] = strength(gain_of(A), _mm_cvtsd_f64(A));
    }
#else
    for (int32_t i = n; i < N; ++i) {
        double change = double(c[i]) - c[i - 1];
        double g[2] = {(change < 0 ? -change : 0) * w.share, (change > 0 ? change : 0) * w.share};
        double x[2] = {wilder_sum(D, w.keep, g[0]), wilder_sum(U, w.keep, g[1])}, A[2] = {D, U};
        settle_both(w, x, A, g, c, i);
        D = x[0];
        U = x[1];
        p[i] = strength(U, D);
    }
#endif
    return last_of(p, N);
}

// %K over k quotes, slowed over s; -1 marks elements without a value and
// windows without any range.
float stoch(int16_t k, int16_t s)
{
    int32_t N = active_length();
    float* p = run.p;
    zero_result(p, N);
    int32_t span = int32_t(k) + s;
    if (k < 1 || s < 1 || span > N) return 0;
    raise_look_back(span);
    const float* h = run.h;
    const float* l = run.l;
    const float* c = run.c;
    float* A = get_iarray(N);
    float* B = get_iarray(N);
    for (int32_t i = 0; i < span; ++i) p[i] = -1;
    for (int32_t i = k - 1; i < N; ++i) {
        float L = llv_window(l, i + 1, k);
        float H = hhv_window(h, i + 1, k);
        A[i] = store(LD(c[i]) - L);
        B[i] = store(LD(H) - L);
    }
    for (int32_t i = span - 2; i < N; ++i) {
        float S1 = 0;
        float S2 = 0;
        for (int32_t j = std::max<int32_t>(0, i - s + 1); j <= i; ++j) {
            S1 = store(LD(S1) + A[j]);
            S2 = store(LD(S2) + B[j]);
        }
        p[i] = S2 != 0 ? store(LD(S1) / S2 * 100) : -1;
    }
    float result = last_of(p, N);
    free_iarray(A);
    free_iarray(B);
    return result;
}

// A typical price's double that no shortcut may take: +inf, so that cci's
// test of a total against the price leaving it (r >= old, r = t - old with
// t a finite float) fails, and r is -inf without any floating-point flag.
static constexpr double no_shortcut = __builtin_inf();

// The typical price of element i, store((LD(h) + l + c) / 3), and in `q`
// the double that stands for the long double (LD(h) + l + c) / 3: exact to
// five units when h, l and c are all at least 0 (no cancellation), else
// no_shortcut.
static inline float typical(const float* h, const float* l, const float* c, int32_t i, double& q)
{
    constexpr double third = 1.0 / 3;
    bool positive = h[i] >= 0 && l[i] >= 0 && c[i] >= 0;
    q = (double(h[i]) + l[i] + c[i]) * third;
    float r;
    if (positive && rounds_as_written(q, r)) [[likely]] return r;
    q = no_shortcut;
    return store((LD(h[i]) + l[i] + c[i]) / 3);
}

using Floats4 = float __attribute__((vector_size(16)));
using Doubles4 = double __attribute__((vector_size(32)));
using Longs4 = int64_t __attribute__((vector_size(32)));

template <typename T>
static inline T load_of(const float* a)
{
    T v;
    std::memcpy(&v, a, sizeof v);
    return v;
}

// The typical prices of elements 0 to N - 1 into tp, their doubles (or
// no_shortcut) into tq, as typical() gives them.  Four at a time: the
// quick test of clear_of_midpoints on the bits as signed integers (a
// double of a normal float's exponent, at least 0, lies between two
// bounds), the positivity from the least of h, l and c; 64 elements with a
// lane that fails either are done again by typical(), one by one.
KEL_KERNEL static void typical_prices(const float* h, const float* l, const float* c, int32_t N, float* tp,
                                      double* tq)
{
    constexpr double third = 1.0 / 3;
    constexpr int64_t lowest = int64_t(1023 - 126) << 52, beyond = int64_t(1023 + 127) << 52;
    constexpr int64_t low = (int64_t(1) << 29) - 1, midpoint = int64_t(1) << 28;
    constexpr int32_t block = 64;
    int32_t i = 0;
    for (; i + block <= N; i += block) {
        Longs4 failed{};
        for (int32_t j = i; j < i + block; j += 4) {
            Floats4 hf = load_of<Floats4>(h + j), lf = load_of<Floats4>(l + j), cf = load_of<Floats4>(c + j);
            Doubles4 q = (__builtin_convertvector(hf, Doubles4) + __builtin_convertvector(lf, Doubles4) +
                          __builtin_convertvector(cf, Doubles4)) *
                         third;
            Floats4 least = hf < lf ? hf : lf;
            least = least < cf ? least : cf;
            Doubles4 zero{};
            Longs4 bits = reinterpret_cast<Longs4>(q);
            Longs4 below = (bits & low) - midpoint;
            Longs4 ok = (__builtin_convertvector(least, Doubles4) >= zero) & (bits >= lowest) & (bits < beyond) &
                        ((below > 64) | (below < -64));
            failed |= ~ok;
            Floats4 f = __builtin_convertvector(q, Floats4);
            std::memcpy(tp + j, &f, sizeof f);
            Doubles4 kept = reinterpret_cast<Doubles4>((bits & ok) | (std::bit_cast<int64_t>(no_shortcut) & ~ok));
            std::memcpy(tq + j, &kept, sizeof kept);
        }
        if ((failed[0] | failed[1] | failed[2] | failed[3]) != 0) [[unlikely]]
            for (int32_t j = i; j < i + block; ++j) tp[j] = typical(h, l, c, j, tq[j]);
    }
    for (; i < N; ++i) tp[i] = typical(h, l, c, i, tq[i]);
}

#ifdef KEL_WIDE_TYPICAL
// typical_prices with AVX2, four elements a step: GCC's own widening of
// four floats to four doubles takes two halves and an insert each, here one
// conversion.  The lanes that fail are the same: each of the three tests
// leaves its verdict in the sign of a 64-bit word, so that the words' OR
// holds the step's, and one blend writes no_shortcut where it is set.
//  - a sign of h, l or c (the OR of their words, widened with its sign):
//    -0 fails here where typical() takes it, which only sends the element
//    to typical();
//  - t = bits - lowest outside [0, beyond - lowest): t | (span - 1 - t) is
//    negative exactly then (NaN, the infinities, q beyond a normal float's
//    exponent, and a negative q);
//  - d = (bits & low) - (midpoint - 64) within [0, 128], that is the 29 bits
//    within 64 of a midpoint: ~d & (d - 129) is negative exactly then.
[[gnu::target("avx2")]] static void typical_prices_wide(const float* h, const float* l, const float* c, int32_t N,
                                                        float* tp, double* tq)
{
    constexpr int64_t lowest = int64_t(1023 - 126) << 52, beyond = int64_t(1023 + 127) << 52;
    constexpr int64_t low = (int64_t(1) << 29) - 1, midpoint = int64_t(1) << 28;
    const __m256d third = _mm256_set1_pd(1.0 / 3), none = _mm256_set1_pd(no_shortcut);
    const __m256i from = _mm256_set1_epi64x(lowest), last = _mm256_set1_epi64x(beyond - lowest - 1);
    const __m256i grid = _mm256_set1_epi64x(low), near = _mm256_set1_epi64x(midpoint - 64);
    const __m256i past = _mm256_set1_epi64x(129);
    constexpr int32_t block = 64;
    int32_t i = 0;
    for (; i + block <= N; i += block) {
        uint64_t failed = 0;   // a bit for each element of the block
        for (int32_t j = i; j < i + block; j += 4) {
            __m128 hf = _mm_loadu_ps(h + j), lf = _mm_loadu_ps(l + j), cf = _mm_loadu_ps(c + j);
            __m256d q = _mm256_add_pd(_mm256_cvtps_pd(hf), _mm256_cvtps_pd(lf));
            q = _mm256_mul_pd(_mm256_add_pd(q, _mm256_cvtps_pd(cf)), third);
            __m128i words = _mm_or_si128(_mm_or_si128(_mm_castps_si128(hf), _mm_castps_si128(lf)), _mm_castps_si128(cf));
            __m256i bits = _mm256_castpd_si256(q);
            __m256i t = _mm256_sub_epi64(bits, from);
            __m256i d = _mm256_sub_epi64(_mm256_and_si256(bits, grid), near);
            __m256i fail = _mm256_or_si256(_mm256_cvtepi32_epi64(words),
                                           _mm256_or_si256(_mm256_or_si256(t, _mm256_sub_epi64(last, t)),
                                                           _mm256_andnot_si256(d, _mm256_sub_epi64(d, past))));
            failed |= uint64_t(_mm256_movemask_pd(_mm256_castsi256_pd(fail))) << (j - i);
            _mm_storeu_ps(tp + j, _mm256_cvtpd_ps(q));
            _mm256_storeu_pd(tq + j, _mm256_blendv_pd(q, none, _mm256_castsi256_pd(fail)));
        }
        // A lane that passed holds what typical() gives it; only the others
        // are done again by typical(), not the whole block.
        for (; failed != 0; failed &= failed - 1) {
            int32_t j = i + std::countr_zero(failed);
            tp[j] = typical(h, l, c, j, tq[j]);
        }
    }
    for (; i < N; ++i) tp[i] = typical(h, l, c, i, tq[i]);
}
#endif

bool typical_prices_wide_available()
{
#ifdef KEL_WIDE_TYPICAL
    __builtin_cpu_init();   // it may run before the constructors that set the features up
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
AveragesChoice averages_choice;

// GCC's straight-line vectoriser packs cci's two running totals into one
// register, which makes each total's chain wait for the other's: not here.
#if defined(__GNUC__) && !defined(__clang__)
#define KEL_APART [[gnu::optimize("no-tree-slp-vectorize")]]
#else
#define KEL_APART
#endif

// What cci's steps read.  The step taken with the shortcuts tested one by
// one gets it (and the totals) by value, so that the loop's own values stay
// in registers rather than behind the references a lambda would take.
struct CciKernel {
    const float *h, *l, *c, *tp;
    const double* tq;
    float *dev, *p;
    int32_t n;
    float divisor;
};
struct CciTotals {
    float T, V;   // the running totals of the typical prices and of the deviations
};
static constexpr double cci_factor = 0.015;   // a 64-bit constant on purpose
// Added to md * cci_factor in the step that rounds ahead of its test, so
// that md = 0 needs no test and branch of its own.  A float md other than
// +-0 is at least 2^-149 in magnitude, so |md * cci_factor| is at least
// 2^-156 and its half unit at least 2^-209: adding 2^-300 leaves it as it
// is (nearest, no tie).  For md = +-0 the divisor is 2^-300, no division by
// zero, and x = df 2^300 is 0 or at least 2^151 in magnitude (df a float,
// at most 2^117), never clear of midpoints, so the step is taken again as
// written and gives 0.
static constexpr double cci_floor = 0x1p-300;

// One step from element 2n - 1 on, from the totals before element i (the
// total of the typical prices with element i's already added) to those
// after it.
static inline CciTotals cci_step_added(const CciKernel& k, int32_t i, CciTotals s)
{
    const int32_t n = k.n;
    // The typical price that leaves the window, unrounded: the shortcut
    // holds while the total stays larger than it (no cancellation).
    double old = k.tq[i - n];
    float f;
    double r = old != no_shortcut ? double(s.T) - old : 0;
    if (old != no_shortcut && std::fabs(r) >= old && rounds_as_written(r, f))
        s.T = f;
    else
        s.T = store(LD(s.T) - (LD(k.h[i - n]) + k.l[i - n] + k.c[i - n]) / 3);
    float m = s.T / k.divisor;
    k.dev[i] = std::fabs(m - k.tp[i]);
    float df = k.tp[i] - m;
    s.V += k.dev[i];
    s.V -= k.dev[i - n];
    float md = s.V / k.divisor;
    if (md == 0) {
        k.p[i] = 0;
        return s;
    }
    double x = df / (md * cci_factor);
    k.p[i] = rounds_as_written(x, f) ? f : store(LD(df) / (LD(md) * cci_factor));
    return s;
}

// One step from element 2n - 1 on, from the totals before element i to
// those after it.
static inline CciTotals cci_step(const CciKernel& k, int32_t i, CciTotals s)
{
    s.T += k.tp[i];
    return cci_step_added(k, i, s);
}

#if defined(__SSE2__)
[[gnu::noinline, gnu::cold]] static CciTotals cci_step_apart(CciKernel k, int32_t i, CciTotals s)
{
    return cci_step_added(k, i, s);
}
#endif

KEL_KERNEL KEL_APART float cci(int16_t n)
{
    int32_t N = active_length();
    float* p = run.p;
    if (n < 1 || n > N) return zero_result(p, N);
    zero_result(p, std::min<int32_t>(N, 2 * n - 2));   // every element from 2n - 2 on is written below
    raise_look_back(2 * int32_t(n) - 2);
    const float* h = run.h;
    const float* l = run.l;
    const float* c = run.c;
    AveragesScratch& work = averages_scratch;
    float* dev = room(work.deviations, N);
    float* tp = room(work.typical, N);
    double* tq = room(work.typical_kept, N);
#ifdef KEL_WIDE_TYPICAL
    if (averages_choice.wide_typical)
        typical_prices_wide(h, l, c, N, tp, tq);
    else
#endif
        typical_prices(h, l, c, N, tp, tq);
    const float divisor = static_cast<float>(n);
    float T = 0;   // running total of the typical prices
    float V = 0;   // running total of the deviations
    // The average of the typical prices, its deviation and difference.
    auto deviation = [&](int32_t i, float& diff) {
        float m = T / divisor;
        dev[i] = std::fabs(m - tp[i]);
        diff = tp[i] - m;
        V += dev[i];
    };
    // The total less the typical price that leaves the window, as written.
    auto leave_as_written = [&](int32_t j) { return store(LD(T) - (LD(h[j]) + l[j] + c[j]) / 3); };
    int32_t i = 0;
    for (; i < n - 1; ++i) T += tp[i];
    float diff = 0;
    for (; i < N && i <= 2 * n - 2; ++i) {
        T += tp[i];
        if (i > n - 1) T = leave_as_written(i - n);
        deviation(i, diff);
    }
    if (i - 1 == 2 * n - 2) {   // the first index value
        float md = V / divisor;
        p[i - 1] = md != 0 ? store(LD(diff) / (LD(md) * cci_factor)) : 0;
    }
    const CciKernel k{h, l, c, tp, tq, dev, p, n, divisor};
#if defined(__SSE2__)
    // The same step with one test of both shortcuts at its end: the total
    // rounded from r before r is tested, kept (with everything computed
    // from it) only when r and x are both clear of midpoints; otherwise the
    // step is taken again as above.  r >= old stands for |r| >= old and a
    // price with a shortcut (no_shortcut fails it; a negative r is left to
    // the step).  kel runs scripts with the traps for a zero divisor,
    // overflow and invalid operations on, so nothing computed ahead of a
    // test may raise one: md is never the divisor itself (see cci_floor),
    // and on typical prices within +-2^100 the totals (n < 2^15 prices
    // each), the mean and the deviations stay below 2^117 and x (md at
    // least 2^-149) below 2^280 (2^417 for md = 0), whatever the total
    // rounded too early is: nothing overflows.
    if (moderate(tp, N)) {
        for (; i < N; ++i) {
            float t = T + tp[i];
            double old = tq[i - n];
            double r = double(t) - old;
            if (r >= old) [[likely]] {
                float Tn = float(r);
                float m = Tn / divisor;
                float dv = std::fabs(m - tp[i]);
                float df = tp[i] - m;
                float Vn = V + dv - dev[i - n];
                float md = Vn / divisor;
                double x = df / (md * cci_factor + cci_floor);
                if (both_clear(_mm_set_pd(x, r))) [[likely]] {
                    T = Tn;
                    V = Vn;
                    dev[i] = dv;
                    p[i] = float(x);
                    continue;
                }
            }
            CciTotals held = cci_step_apart(k, i, {t, V});   // t is T + tp[i]
            T = held.T;
            V = held.V;
        }
    }
#endif
    CciTotals held{T, V};
    for (; i < N; ++i) held = cci_step(k, i, held);
    return last_of(p, N);
}

// The convergence/divergence of two exponential averages with the fixed
// factors 0.15 and 0.075, from element 25 on; its signal line (factor 0.2,
// seeded at element 25) goes to p1 from element 33 on.
KEL_KERNEL float macd()
{
    int32_t N = active_length();
    float* p = run.p;
    float* p1 = run.p1;
    raise_look_back(34);
    // p from element 25 on and p1 from element 33 on are written below.
    zero_result(p, std::min<int32_t>(N, 25));
    zero_result(p1, std::min<int32_t>(N, 33));
    if (N < 1) return 0;
    const float* c = run.c;
    const float a1 = store(0.15), b1 = store(1 - LD(a1));
    const float a2 = store(0.075), b2 = store(1 - LD(a2));
    const float a3 = store(0.2), b3 = store(1 - LD(a3));
    // The averages, floats kept in double.
#if defined(__SSE2__)
    // Both in one register, the fast one low.
    const SmoothPair pair{_mm_set_pd(b2, b1), _mm_set_pd(a2, a1)};
    __m128d FS = _mm_set1_pd(c[0]);
    auto step = [&](float x) { FS = pair.step(FS, x); };
    auto difference = [&] { return SmoothPair::difference(FS); };   // float(F) - float(S)
#else
    double F = c[0];
    double S = c[0];
    auto step = [&](float x) {
        F = smooth_kept(F, b1, a1, x);
        S = smooth_kept(S, b2, a2, x);
    };
    auto difference = [&] { return float(F) - float(S); };
#endif
    int32_t i = 1;
    for (; i < N && i < 25; ++i) step(c[i]);
    if (i == 25 && i < N) {
        step(c[i]);
        p[i] = difference();
        ++i;
    }
    double T = N > 25 ? p[25] : 0;
    auto day = [&](int32_t i) {
        step(c[i]);
        float d = difference();
        p[i] = d;
        T = smooth_kept(T, b3, a3, d);   // store(LD(T) * b3 + LD(d) * a3)
        if (i >= 33) p1[i] = float(T);
    };
    for (; i < N && i < 34; ++i) day(i);
#if defined(__SSE2__)
    // Two days, then one test of their four sums and two signal sums: the
    // second day is right when the first day's sums were clear of
    // midpoints, and both are kept when all were (otherwise both days are
    // taken again one by one).  On moderate closes nothing computed from a
    // sum rounded too early can overflow.
    if (moderate(c, N)) {
        const double bt = b3, at = a3;
        // The loop's own copies: day() reaches FS, T and the arrays
        // through a reference, which would keep them in memory here.
        __m128d fs = FS;
        double t = T;
        const float* closes = c;
        float *out = p, *signal = p1;
        for (; i + 1 < N; i += 2) {
            __m128d s1 = pair.sum(fs, closes[i]);
            __m128d FS1 = float_precision(s1);
            __m128d s2 = pair.sum(FS1, closes[i + 1]);
            __m128d FS2 = float_precision(s2);
            float d1 = SmoothPair::difference(FS1), d2 = SmoothPair::difference(FS2);
            double t1 = smooth_sum<double>(t, bt, at, d1);
            double T1 = kept_float(t1);
            double t2 = smooth_sum<double>(T1, bt, at, d2);
            if (all_clear(s1, s2, _mm_set_pd(t2, t1))) [[likely]] {
                fs = FS2;
                t = kept_float(t2);
                out[i] = d1;
                out[i + 1] = d2;
                signal[i] = float(T1);
                signal[i + 1] = float(t);
            } else {
                FS = fs;
                T = t;
                day(i);
                day(i + 1);
                fs = FS;
                t = T;
            }
        }
        FS = fs;
        T = t;
    }
#endif
    for (; i < N; ++i) day(i);
    return p[N - 1];
}

// The signal value at the last element, as macd left it in p1.
float macdtrigger()
{
    int32_t N = active_length();
    return last_of(run.p1, N);
}

}  // namespace indicators
