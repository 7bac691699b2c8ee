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
// The lanes' inputs are first interleaved into a work array, element i of
// lane k at [8 i + k] (8 x 8 transposes), so that the recurrence loads one
// register a day; its results go to a work array of the same kind and are
// transposed back into each lane's p (p1).  Lanes past `count` compute lane
// 0's quotes again (no extra cold steps, no other values) and are not
// stored.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "indicators/indicators.h"
#include "indicators/lanes_families.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KEL_LANES_512 1
#endif

namespace indicators {

#ifdef KEL_LANES_512

namespace {

using LD = long double;

#define KEL_AVX512 __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl")))

// Work arrays of the family's lane kernels, kept from call to call.
struct AveragesLanes {
    std::vector<float> in, out, out1;   // element-major: [8 i + k]
};
AveragesLanes averages_lanes;

// Rows r[k] (8 elements of lane k) become columns: r[j] holds element j
// of every lane.
KEL_AVX512 inline void transpose8(__m256 r[8])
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

// The lanes of a call: its inputs with the lanes past `count` reading lane 0.
struct Lanes {
    int32_t count, N;
    __mmask8 live;
    const float* in[LANES];

    Lanes(const LaneCall& call, const float* const* inputs)
        : count(call.count), N(call.N), live(static_cast<__mmask8>((1u << call.count) - 1))
    {
        for (int k = 0; k < LANES; ++k) in[k] = inputs[k < count ? k : 0];
    }
};

// X[8 i + k] = in[k][i] for i < N.
KEL_AVX512 void interleave(const Lanes& lanes, float* X)
{
    const int32_t N = lanes.N;
    __m256 r[8];
    int32_t i = 0;
    for (; i + 8 <= N; i += 8) {
        for (int k = 0; k < 8; ++k) r[k] = _mm256_loadu_ps(lanes.in[k] + i);
        transpose8(r);
        for (int j = 0; j < 8; ++j) _mm256_storeu_ps(X + 8 * (i + j), r[j]);
    }
    if (i == N) return;
    const int32_t rest = N - i;
    const auto part = static_cast<__mmask8>((1u << rest) - 1);
    for (int k = 0; k < 8; ++k) r[k] = _mm256_maskz_loadu_ps(part, lanes.in[k] + i);
    transpose8(r);
    for (int j = 0; j < rest; ++j) _mm256_storeu_ps(X + 8 * (i + j), r[j]);
}

// out[k][i] = X[8 i + k] for i < N and the live lanes k.
KEL_AVX512 void deinterleave(const float* X, const Lanes& lanes, float* const* out)
{
    const int32_t N = lanes.N, count = lanes.count;
    __m256 r[8];
    int32_t i = 0;
    for (; i + 8 <= N; i += 8) {
        for (int j = 0; j < 8; ++j) r[j] = _mm256_loadu_ps(X + 8 * (i + j));
        transpose8(r);
        for (int k = 0; k < count; ++k) _mm256_storeu_ps(out[k] + i, r[k]);
    }
    if (i == N) return;
    const int32_t rest = N - i;
    const auto part = static_cast<__mmask8>((1u << rest) - 1);
    for (int j = 0; j < 8; ++j) r[j] = j < rest ? _mm256_loadu_ps(X + 8 * (i + j)) : _mm256_setzero_ps();
    transpose8(r);
    for (int k = 0; k < count; ++k) _mm256_mask_storeu_ps(out[k] + i, part, r[k]);
}

// The conversions between eight floats and eight doubles (exact both
// ways here), in their zero-masking form: GCC 12's plain forms warn of an
// undefined operand they pass themselves.
constexpr __mmask8 every_lane = 0xff;

KEL_AVX512 inline __m512d wide(__m256 x)
{
    return _mm512_maskz_cvtps_pd(every_lane, x);
}

KEL_AVX512 inline __m256 narrow(__m512d x)
{
    return _mm512_maskz_cvtpd_ps(every_lane, x);
}

KEL_AVX512 inline __m512d wide(const float* X, int32_t i)   // element i of every lane, in double
{
    return wide(_mm256_loadu_ps(X + 8 * i));
}

// clear_of_midpoints of each lane: the exponent a normal float's (the
// magnitude's bits from 2^-126 up to below 2^127) and the 29 bits below a
// float's 24 farther than 64 from 1000...0.
KEL_AVX512 inline __mmask8 clear_lanes(__m512d s)
{
    const __m512i bits = _mm512_castpd_si512(s);
    const __m512i magnitude = _mm512_and_si512(bits, _mm512_set1_epi64(INT64_MAX));
    const __mmask8 normal = _mm512_cmplt_epu64_mask(_mm512_sub_epi64(magnitude, _mm512_set1_epi64(int64_t(897) << 52)),
                                                    _mm512_set1_epi64(int64_t(253) << 52));
    const __m512i below = _mm512_sub_epi64(_mm512_and_si512(bits, _mm512_set1_epi64((int64_t(1) << 29) - 1)),
                                           _mm512_set1_epi64((int64_t(1) << 28) - 64));
    return _mm512_mask_cmpgt_epu64_mask(normal, below, _mm512_set1_epi64(128));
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

    // The lanes in `lanes` whose sum is not clear of midpoints, as the
    // built-in takes them; the others keep r.
    [[gnu::noinline, gnu::cold]] KEL_AVX512 __m512d settle(__m512d E, __m512d s, __m512d x, __mmask8 lanes,
                                                           __m512d r) const
    {
        alignas(64) double Es[8], ss[8], xs[8], rs[8];
        _mm512_store_pd(Es, E);
        _mm512_store_pd(ss, s);
        _mm512_store_pd(xs, x);
        _mm512_store_pd(rs, r);
        for (int k = 0; k < 8; ++k) {
            if (!(lanes >> k & 1)) continue;
            float f;
            if (!rounds_as_written(ss[k], f))
                f = store(LD(static_cast<float>(Es[k])) * beta + LD(alpha) * static_cast<float>(xs[k]));
            rs[k] = f;
        }
        return _mm512_load_pd(rs);
    }

    KEL_AVX512 __m512d step(__m512d E, __m512d x, __mmask8 live) const
    {
        const __m512d s = _mm512_add_pd(_mm512_mul_pd(E, _mm512_set1_pd(beta)), _mm512_mul_pd(_mm512_set1_pd(alpha), x));
        const __mmask8 clear = clear_lanes(s);
        const __m512d r = kept_floats(s);
        if ((clear & live) != live) [[unlikely]]
            return settle(E, s, x, static_cast<__mmask8>(live & ~clear), r);
        return r;
    }
};

// What every kernel does first: the look-back, and the zero result where
// the period cannot be filled.  False when the lanes are done with that.
bool averages_begin(LaneCall& call, int32_t look_back, int32_t filled_from)
{
    call.look_back = look_back;
    if (filled_from <= call.N) return true;
    for (int k = 0; k < call.count; ++k) std::fill(call.p[k], call.p[k] + call.N, 0.0f);
    return false;
}

bool usable(const LaneCall& call)
{
    return call.count >= 1 && call.count <= LANES && call.N >= 1;
}

KEL_AVX512 uint32_t mov_exponential_lanes(LaneCall& call)
{
    const int32_t n = call.n, N = call.N;
    if (!usable(call) || n < 1) return 0;
    const Lanes lanes(call, call.a);
    if (!averages_begin(call, n, n)) return lanes.live;
    float* X = room(averages_lanes.in, 8 * N);
    float* O = room(averages_lanes.out, 8 * N);
    interleave(lanes, X);
    const float alpha = store(LD(2) / (n + 1));
    const Smoothing e{store(1 - LD(alpha)), alpha};
    // Seeded with the first element; the elements before n - 1 (and
    // element 0 for every n) stay 0.
    __m512d E = wide(X, 0);
    _mm256_storeu_ps(O, _mm256_setzero_ps());
    int32_t i = 1;
    for (; i < n - 1; ++i) {
        E = e.step(E, wide(X, i), lanes.live);
        _mm256_storeu_ps(O + 8 * i, _mm256_setzero_ps());
    }
    for (; i < N; ++i) {
        E = e.step(E, wide(X, i), lanes.live);
        _mm256_storeu_ps(O + 8 * i, narrow(E));
    }
    deinterleave(O, lanes, call.p);
    return lanes.live;
}

KEL_AVX512 uint32_t mov_simple_lanes(LaneCall& call)
{
    const int32_t n = call.n, N = call.N;
    if (!usable(call) || n < 1) return 0;
    const Lanes lanes(call, call.a);
    if (!averages_begin(call, n, n)) return lanes.live;
    float* X = room(averages_lanes.in, 8 * N);
    float* O = room(averages_lanes.out, 8 * N);
    interleave(lanes, X);
    const __m256 divisor = _mm256_set1_ps(static_cast<float>(n));
    // The running total of the window, in float as the built-in keeps it.
    __m256 T = _mm256_setzero_ps();
    int32_t i = 0;
    for (; i < n - 1; ++i) {
        T = _mm256_add_ps(T, _mm256_loadu_ps(X + 8 * i));
        _mm256_storeu_ps(O + 8 * i, _mm256_setzero_ps());
    }
    T = _mm256_add_ps(T, _mm256_loadu_ps(X + 8 * i));
    _mm256_storeu_ps(O + 8 * i, _mm256_div_ps(T, divisor));
    for (++i; i < N; ++i) {
        T = _mm256_add_ps(T, _mm256_loadu_ps(X + 8 * i));
        T = _mm256_sub_ps(T, _mm256_loadu_ps(X + 8 * (i - n)));
        _mm256_storeu_ps(O + 8 * i, _mm256_div_ps(T, divisor));
    }
    deinterleave(O, lanes, call.p);
    return lanes.live;
}

// One day of macd's two averages from element 25 on: the difference of
// their floats.
KEL_AVX512 inline __m256 macd_day(__m512d& F, __m512d& S, const Smoothing& fast, const Smoothing& slow, __m512d x,
                                  __mmask8 live)
{
    F = fast.step(F, x, live);
    S = slow.step(S, x, live);
    return _mm256_sub_ps(narrow(F), narrow(S));
}

// The convergence/divergence of the fast (0.15) and slow (0.075) averages
// in p from element 25 on, and its signal line (0.2), seeded with element
// 25's, in p1 from element 33 on.
KEL_AVX512 uint32_t macd_lanes(LaneCall& call)
{
    const int32_t N = call.N;
    if (!usable(call)) return 0;
    const Lanes lanes(call, call.a);
    call.look_back = 34;
    float* X = room(averages_lanes.in, 8 * N);
    float* O = room(averages_lanes.out, 8 * N);
    float* O1 = room(averages_lanes.out1, 8 * N);
    interleave(lanes, X);
    const float a1 = store(0.15), a2 = store(0.075), a3 = store(0.2);
    const Smoothing fast{store(1 - LD(a1)), a1}, slow{store(1 - LD(a2)), a2}, signal{store(1 - LD(a3)), a3};
    const __m256 zero = _mm256_setzero_ps();
    __m512d F = wide(X, 0), S = F, T = _mm512_setzero_pd();
    _mm256_storeu_ps(O, zero);
    _mm256_storeu_ps(O1, zero);
    int32_t i = 1;
    for (; i < std::min(N, 25); ++i) {
        const __m512d x = wide(X, i);
        F = fast.step(F, x, lanes.live);
        S = slow.step(S, x, lanes.live);
        _mm256_storeu_ps(O + 8 * i, zero);
        _mm256_storeu_ps(O1 + 8 * i, zero);
    }
    if (i < N) {   // element 25
        const __m256 d = macd_day(F, S, fast, slow, wide(X, i), lanes.live);
        T = wide(d);
        _mm256_storeu_ps(O + 8 * i, d);
        _mm256_storeu_ps(O1 + 8 * i, zero);
        ++i;
    }
    for (; i < std::min(N, 33); ++i) {
        const __m256 d = macd_day(F, S, fast, slow, wide(X, i), lanes.live);
        T = signal.step(T, wide(d), lanes.live);
        _mm256_storeu_ps(O + 8 * i, d);
        _mm256_storeu_ps(O1 + 8 * i, zero);
    }
    for (; i < N; ++i) {
        const __m256 d = macd_day(F, S, fast, slow, wide(X, i), lanes.live);
        T = signal.step(T, wide(d), lanes.live);
        _mm256_storeu_ps(O + 8 * i, d);
        _mm256_storeu_ps(O1 + 8 * i, narrow(T));
    }
    deinterleave(O, lanes, call.p);
    deinterleave(O1, lanes, call.p1);
    return lanes.live;
}

}  // namespace

#endif  // KEL_LANES_512

void averages_lane_kernels(LaneKernels& k)
{
#ifdef KEL_LANES_512
    __builtin_cpu_init();   // it may run before the constructors that set the features up
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512dq") ||
        !__builtin_cpu_supports("avx512bw") || !__builtin_cpu_supports("avx512vl"))
        return;
    k.mov_exponential = mov_exponential_lanes;
    k.mov_simple = mov_simple_lanes;
    k.macd = macd_lanes;
#else
    (void)k;
#endif
}

}  // namespace indicators
