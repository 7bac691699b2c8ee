// Directional movement: pdi, mdi, dx, adx and adxr.  Each member rounds its
// elements to whole numbers, R(x) = floor(x + 0.5), so each stage works on
// the rounded values of the stage below.
//
// A member given fewer quotes than it needs (and pdi/mdi when n = N, whose
// seed would need the element N) raises the look-back and gives the zero
// result.  Periods below 1 give the zero result without raising it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

#include "indicators/dirmove_steps.h"
#include "indicators/indicators.h"
#include "machine/machine.h"

namespace indicators {

using LD = long double;

static constexpr float hundred = 100.0f;
static constexpr float half = 0.5f;

// A day's directional movement of both directions and its true range,
// floats kept in double, with a fourth word of 0 so that a day is one
// 32-byte load for the smoothing of all three at once.
struct Day {
    double plus, minus, range, none;
};

// Work arrays of the family, kept from call to call.
struct DirmoveScratch {
    std::vector<Day> days;
    std::vector<float> index;
};
static DirmoveScratch scratch;

// R(x) = floor(x + 0.5).  In double: for a float x,
// or a float times 100, x + 0.5 is exact there (a float above 2^52 is an
// even whole number), so the result is the same as in long double.  The
// floor of a number below 2^52 is its truncation; above, the number itself.
static float whole(double x)
{
    double y = x + half;
    if (!(std::fabs(y) < 4503599627370496.0)) return store(y);   // whole already
    double t = static_cast<double>(static_cast<int64_t>(y));
    return store(t > y ? t - 1 : t);
}

// whole(x) for x at least 0 (or a NaN): the floor of x + 0.5 is its
// truncation, and a number from 2^52 on (an infinity, a NaN) is its own,
// so one rounding instruction where the processor has it, no branch.
static float whole_of_positive(double x)
{
    return store(__builtin_trunc(x + half));
}

// The day's directional movement of both directions and the true range.
// Each is one float operation (or a maximum of them) on floats, done in
// float; four days at a time, then one by one.  They are stored as doubles
// (exact), which the smoothing steps then add without a conversion each.
using Floats = float __attribute__((vector_size(16)));
using Doubles = double __attribute__((vector_size(32)));
using Pair = double __attribute__((vector_size(16)));   // the smoothed movement of both directions

template <typename T>
[[gnu::always_inline]] static inline T load(const float* a)
{
    T v;
    std::memcpy(&v, a, sizeof v);
    return v;
}

// Four days' values of each kind, stored as four days: a transposition.
[[gnu::always_inline]] static inline void put(Day* days, Floats plus, Floats minus, Floats range)
{
    Doubles P = __builtin_convertvector(plus, Doubles), M = __builtin_convertvector(minus, Doubles);
    Doubles T = __builtin_convertvector(range, Doubles), Z = {};
    Doubles even = __builtin_shufflevector(P, M, 0, 4, 2, 6), odd = __builtin_shufflevector(P, M, 1, 5, 3, 7);
    Doubles even_range = __builtin_shufflevector(T, Z, 0, 4, 2, 6), odd_range = __builtin_shufflevector(T, Z, 1, 5, 3, 7);
    auto store_day = [days](int k, const Doubles& d) { std::memcpy(&days[k], &d, sizeof d); };
    store_day(0, __builtin_shufflevector(even, even_range, 0, 1, 4, 5));
    store_day(1, __builtin_shufflevector(odd, odd_range, 0, 1, 4, 5));
    store_day(2, __builtin_shufflevector(even, even_range, 2, 3, 6, 7));
    store_day(3, __builtin_shufflevector(odd, odd_range, 2, 3, 6, 7));
}

using FloatBits = uint32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] static inline Floats abs_of(Floats v)
{
    return reinterpret_cast<Floats>(reinterpret_cast<FloatBits>(v) & 0x7fffffffu);
}

template <typename T>
[[gnu::always_inline]] static inline void move_of(const float* h, const float* l, const float* c, Day* days)
{
    // Element i of each array, from h[i], h[i - 1] and the like.
    T up = load<T>(h) - load<T>(h - 1);
    T dn = load<T>(l) - load<T>(l - 1);
    T zero = up - up;
    T a = abs_of(dn);
    // Equal moves count as negative movement.
    auto plus = up > zero && (dn >= zero || up > a);
    T hl = load<T>(h) - load<T>(l), hc = load<T>(h) - load<T>(c - 1), lc = load<T>(l) - load<T>(c - 1);
    hl = abs_of(hl);
    hc = abs_of(hc);
    lc = abs_of(lc);
    T m = hl > hc ? hl : hc;
    put(days, plus ? up : zero, dn < zero && !plus ? a : zero, m > lc ? m : lc);
}

KEL_KERNEL static void movement(Day* days, int32_t N)
{
    const float* h = run.h;
    const float* l = run.l;
    const float* c = run.c;
    int32_t i = 1;
    for (; i + 4 <= N; i += 4) move_of<Floats>(h + i, l + i, c + i, days + i);
    for (; i < N; ++i) {
        float up = h[i] - h[i - 1];
        float dn = l[i] - l[i - 1];
        float a = std::fabs(dn);
        bool plus = up > 0 && (!(dn < 0) || up > a);
        days[i].plus = plus ? up : 0.0f;
        days[i].minus = dn < 0 && !plus ? a : 0.0f;
        days[i].range = std::max({std::fabs(h[i] - l[i]), std::fabs(h[i] - c[i - 1]), std::fabs(l[i] - c[i - 1])});
        days[i].none = 0;
    }
}

// x, near a float midpoint and in the normal floats' range, taken as the
// midpoint and rounded to even, kept in double: x truncated to float, plus
// a float unit when the last kept bit is odd.  False when x is elsewhere.
static inline bool midpoint_to_even(double x, double& r)
{
    constexpr uint64_t low = (uint64_t(1) << 29) - 1, unit = low + 1;
    if (!in_normal_floats(x) || !near_float_midpoint(x)) return false;
    uint64_t bits = std::bit_cast<uint64_t>(x);
    r = std::bit_cast<double>((bits & ~low) + (bits & unit));
    return true;
}

// rounds_as_written's quick test and float_precision for the smoothings'
// values, which are at least 0, on x's bits: the exponent in the normal
// floats' range is one unsigned comparison of the bits (a negative x fails
// it), a midpoint within 64 units one of the 29 bits below the float's.
static inline bool clear_and_rounded(double x, double& r)
{
    constexpr uint64_t low = (uint64_t(1) << 29) - 1;
    uint64_t bits = std::bit_cast<uint64_t>(x);
    bool normal = bits - (uint64_t(1023 - 126) << 52) < (uint64_t(253) << 52);
    bool clear = ((bits - ((1u << 28) - 64)) & low) > 128;
    r = std::bit_cast<double>((bits + (uint64_t(1) << 28)) & ~low);
    return normal && clear;
}

// Wilder's smoothing, store(LD(P) - LD(P) / n + DM): in double P * keep + DM
// with keep = (n - 1) / n, every term at least 0, is within four units.
[[gnu::noinline, gnu::cold]] static float wilder_as_written(float P, float DM, int32_t n, double x)
{
    float r;
    if (rounds_as_written(x, r)) return r;   // zero, tiny values
    return store(LD(P) - LD(P) / n + DM);
}

static inline double wilder(double P, double DM, const Smoothing& s)   // P and DM floats kept in double
{
    double x = P * s.keep + DM, r;
    if (clear_and_rounded(x, r)) return r;
    double least = x * s.least;
    if (P >= least && (DM == 0 || DM >= least) && midpoint_to_even(x, r)) return r;
    return wilder_as_written(float(P), float(DM), s.n, x);
}

float wilder_step(float P, float DM, int32_t n)
{
    return static_cast<float>(wilder(P, DM, Smoothing(n)));
}

// R(store(e)) for a long double expression e at least 0, from `x`, e in
// double within a few units of the exact value: R only changes at a half,
// and e and its float lie within 2^-23 x of x, so when x + 0.5 is farther
// than 2^-22 x (and 2^-100) from a whole number, R(store(e)) is its floor.
// Returns false where that does not hold.
static inline bool whole_from(double x, float& r)
{
    double t = x + half;
    if (!(t < 4503599627370496.0)) return false;
    double k = static_cast<double>(static_cast<int64_t>(t));   // t >= 0.5
    double margin = x * 0x1p-22 + 0x1p-100;
    double fraction = t - k;
    if (!(fraction > margin && fraction < 1 - margin)) [[unlikely]] return false;
    r = static_cast<float>(k);
    return true;
}

// R of the movement over the range in percent, store(LD(P) / T * hundred).
[[gnu::noinline, gnu::cold]] static float percent_as_written(float P, float T)
{
    return whole(store(LD(P) / T * hundred));
}

static inline float whole_percent(double P, double T)   // floats kept in double
{
    float r;
    if (whole_from(P / T * hundred, r)) [[likely]] return r;
    return percent_as_written(float(P), float(T));
}

// R(P / T * 100) of the smoothed values as a whole number k below 128, when
// the double settles it (whole_from); false otherwise.  `per` is 100 / T
// (T > 0, and P >= 0): P * per is within a few units of P / T * 100 too, and
// below 128 whole_from's margin x 2^-22 + 2^-100 is under 2^-15.
static inline bool small_percent(double P, double per, int64_t& k)
{
    double t = P * per + half;
    if (!(t < 128)) return false;
    k = static_cast<int64_t>(t);   // t >= 0.5
    return std::fabs(t - static_cast<double>(k) - half) < half - 0x1p-15;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// All three smoothings as the lanes of one AVX register, the fourth lane
// 1 (1 * 1 + 0 stays 1): each lane's x is P * keep + DM, the same two
// double operations as the scalar step's.  When every lane is clear of
// midpoints (in the 32-bit words of clear_key: the 29 bits under the float's
// 24 outside 2^28 +- 64, the exponent in the normal floats' range, tested as
// clear_key tests them; the sign is not tested, and the values are at least
// 0 anyway, as every term is), each lane is rounded to its float in place
// as float_precision rounds it, which is what clear_and_rounded gives.
// Otherwise the ties are settled in the register as wilder settles them, and
// a day with any other lane is taken again lane by lane with the scalar
// step, from the same values.

// Each lane's two words: the low one all ones when x is clear of midpoints,
// the high one all ones when x is outside the normal floats.
[[gnu::target("avx2")]] static inline __m256i key_of(__m256d x)
{
    using namespace clear_words;
    const __m256i keep = _mm256_set_epi32(high, low, high, low, high, low, high, low);
    const __m256i shift = _mm256_set_epi32(word_shift, below_shift, word_shift, below_shift, word_shift, below_shift,
                                           word_shift, below_shift);
    const __m256i bound = _mm256_set_epi32(word_bound, below_bound, word_bound, below_bound, word_bound, below_bound,
                                           word_bound, below_bound);
    __m256i key = _mm256_add_epi32(_mm256_and_si256(_mm256_castpd_si256(x), keep), shift);
    return _mm256_cmpgt_epi32(key, bound);
}

// Of every lane; `add` is 2^28 in every lane.
[[gnu::target("avx2")]] static inline __m256d float_precision(__m256d x,
                                                               __m256i add = _mm256_set1_epi64x(int64_t(1) << 28))
{
    __m256i bits = _mm256_add_epi64(_mm256_castpd_si256(x), add);
    return _mm256_castsi256_pd(_mm256_and_si256(bits, _mm256_set1_epi64x(~((int64_t(1) << 29) - 1))));
}

// One day of the three smoothings, to element i.
[[gnu::target("avx2")]] static inline __m256d wide_step(__m256d V, __m256d keep, const Day& day,
                                                         const Smoothing& smoothing,
                                                         __m256i add = _mm256_set1_epi64x(int64_t(1) << 28))
{
    __m256d D = _mm256_loadu_pd(&day.plus);
    __m256d x = _mm256_add_pd(_mm256_mul_pd(V, keep), D);
    __m256i key = key_of(x);
    if (_mm256_movemask_ps(_mm256_castsi256_ps(key)) == 0b01010101) [[likely]] return float_precision(x, add);
    // The ties wilder settles (the proof at Smoothing), in every lane at
    // once: x near a midpoint and in the normal floats (both words 0), P
    // and a nonzero DM at least x 2^-D; rounded to even.  Lanes clear of
    // midpoints (only the low word all ones) are rounded as above.
    __m256d least = _mm256_mul_pd(x, _mm256_set1_pd(smoothing.least));
    __m256d terms = _mm256_or_pd(_mm256_cmp_pd(D, _mm256_setzero_pd(), _CMP_EQ_OQ), _mm256_cmp_pd(D, least, _CMP_GE_OQ));
    __m256d settled = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(V, least, _CMP_GE_OQ), terms),
                                    _mm256_castsi256_pd(_mm256_cmpeq_epi64(key, _mm256_setzero_si256())));
    __m256d clear = _mm256_castsi256_pd(_mm256_cmpeq_epi64(key, _mm256_set1_epi64x(0xffffffff)));
    if (_mm256_movemask_pd(_mm256_or_pd(clear, settled)) == 0b1111) {
        constexpr int64_t low = (int64_t(1) << 29) - 1;
        __m256i bits = _mm256_castpd_si256(x);
        __m256i even = _mm256_add_epi64(_mm256_andnot_si256(_mm256_set1_epi64x(low), bits),
                                        _mm256_and_si256(bits, _mm256_set1_epi64x(low + 1)));
        return _mm256_blendv_pd(float_precision(x), _mm256_castsi256_pd(even), settled);
    }
    __m128d PM = _mm256_castpd256_pd128(V);
    double plus = wilder(_mm_cvtsd_f64(PM), day.plus, smoothing);
    double minus = wilder(_mm_cvtsd_f64(_mm_unpackhi_pd(PM, PM)), day.minus, smoothing);
    double range = wilder(_mm_cvtsd_f64(_mm256_extractf128_pd(V, 1)), day.range, smoothing);
    return _mm256_set_pd(1, range, minus, plus);
}

template <typename F>
[[gnu::target("avx2")]] static inline void with_lanes(F& f, int32_t i, __m256d V)
{
    __m128d PM = _mm256_castpd256_pd128(V);
    f(i, Pair(PM), _mm_cvtsd_f64(_mm256_extractf128_pd(V, 1)));
}

template <typename Seed, typename At>
[[gnu::target("avx2")]] static inline void smoothed_wide(const Day* days, int32_t N, int32_t n, int32_t first, double P,
                                                  double M, double T, const Smoothing& smoothing, Seed& seed, At& at)
{
    const __m256d keep = _mm256_set_pd(1, smoothing.keep, smoothing.keep, smoothing.keep);
    __m256d V = _mm256_set_pd(1, T, M, P);
    // float_precision's 2^28, made once: the empty asm hides its value, so
    // that the compiler keeps it in a register for the loop instead of
    // making it again on every day (the same value either way).
    __m256i add = _mm256_set1_epi64x(int64_t(1) << 28);
    asm("" : "+x"(add));
    int32_t i = n;
    for (; i < first; ++i) {
        with_lanes(seed, i, V);
        V = wide_step(V, keep, days[i + 1], smoothing, add);
    }
    for (;; ++i) {
        with_lanes(at, i, V);
        if (i + 1 >= N) break;
        V = wide_step(V, keep, days[i + 1], smoothing, add);
    }
}

[[gnu::target("avx2")]] static void wilder_steps_of(const float P[3], const float DM[3], int32_t n, float out[3])
{
    const Smoothing smoothing(n);
    const __m256d keep = _mm256_set_pd(1, smoothing.keep, smoothing.keep, smoothing.keep);
    const Day day{DM[0], DM[1], DM[2], 0};
    alignas(32) double r[4];
    _mm256_store_pd(r, wide_step(_mm256_set_pd(1, P[2], P[1], P[0]), keep, day, smoothing));
    for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(r[k]);
}
#define KEL_WIDE_SMOOTHING 1
#define KEL_WIDE [[gnu::target("avx2"), gnu::flatten]]
#endif

bool wilder_steps_wide(const float P[3], const float DM[3], int32_t n, float out[3])
{
#if defined(KEL_WIDE_SMOOTHING)
    if (!__builtin_cpu_supports("avx2")) return false;
    wilder_steps_of(P, DM, n, out);
    return true;
#else
    return false;
#endif
}

// Which smoothing loop the family takes: the one in AVX registers where
// the processor has it (the tests take both).
DirmoveKernel dirmove_kernel;

DirmoveKernel::DirmoveKernel()
{
#if defined(KEL_WIDE_SMOOTHING)
    __builtin_cpu_init();   // this runs before main
    wide = __builtin_cpu_supports("avx2");
#endif
}

// Wilder's smoothing of both directions' movement and of the true range,
// from element n on (n < N): `seed(i, PM, T)` takes element i's smoothed
// values (floats kept in double; PM holds both directions') below `first`,
// `at` from there on (n <= first < N).  Both directions share the range.
// `wide` takes the AVX loop, for a kernel built for AVX2 (KEL_WIDE).
template <bool wide, typename Seed, typename At>
[[gnu::always_inline]] static inline void smoothed(int32_t N, int32_t n, int32_t first, Seed seed, At at)
{
    Day* days = room(scratch.days, N);
    movement(days, N);
    float P = 0, M = 0, T = 0;   // the seed sums
    for (int32_t i = 1; i <= n; ++i) {
        P += float(days[i].plus);
        M += float(days[i].minus);
        T += float(days[i].range);
    }
    const Smoothing smoothing(n);
#if defined(KEL_WIDE_SMOOTHING)
    if constexpr (wide) return smoothed_wide(days, N, n, first, P, M, T, smoothing, seed, at);
#endif
    double Pk = P, Mk = M, Tk = T;
    auto step = [&](int32_t i) {   // to element i
        Pk = wilder(Pk, days[i].plus, smoothing);
        Mk = wilder(Mk, days[i].minus, smoothing);
        Tk = wilder(Tk, days[i].range, smoothing);
    };
    int32_t i = n;
    for (; i < first; ++i) {
        seed(i, Pair{Pk, Mk}, Tk);
        step(i + 1);
    }
    for (;; ++i) {
        at(i, Pair{Pk, Mk}, Tk);
        if (i + 1 >= N) break;
        step(i + 1);
    }
}

template <bool wide, typename At>
[[gnu::always_inline]] static inline void smoothed(int32_t N, int32_t n, At at)
{
    smoothed<wide>(N, n, n, [](int32_t, Pair, double) {}, at);
}

// A kernel of the family as a template on the loop it takes, `name`<wide>,
// and its entry `entry`: the AVX build where dirmove_kernel says so, the
// other one (built for x86-64-v3 too) otherwise.
#if defined(KEL_WIDE_SMOOTHING)
#define KEL_SMOOTHING_ENTRY(result, entry, name, parameters, arguments)     \
    KEL_WIDE static result name##_wide parameters                           \
    {                                                                       \
        return name<true> arguments;                                        \
    }                                                                       \
    KEL_KERNEL result entry parameters                                      \
    {                                                                       \
        if (dirmove_kernel.wide) return name##_wide arguments;              \
        return name<false> arguments;                                       \
    }
#else
#define KEL_SMOOTHING_ENTRY(result, entry, name, parameters, arguments)     \
    KEL_KERNEL result entry parameters                                      \
    {                                                                       \
        return name<false> arguments;                                       \
    }
#endif

// pdi into X and mdi into Y (N elements each): the movement over the true
// range, in percent, from element n on.
template <bool wide>
[[gnu::always_inline]] static inline void indicators_kernel(float* X, float* Y, int32_t N, int32_t n)
{
    if (n >= N) {
        zero_result(X, N);
        zero_result(Y, N);
        return;
    }
    std::fill(X, X + n, 0.0f);
    std::fill(Y, Y + n, 0.0f);
    smoothed<wide>(N, n, [X, Y](int32_t i, Pair PM, double T) {
        double P = PM[0], M = PM[1];
        if (T == 0) {
            X[i] = Y[i] = 0;
            return;
        }
        double per = hundred / T;
        int64_t k = 0;
        X[i] = small_percent(P, per, k) ? static_cast<float>(k) : whole_percent(P, T);
        Y[i] = small_percent(M, per, k) ? static_cast<float>(k) : whole_percent(M, T);
    });
}
static void indicators_of(float* X, float* Y, int32_t N, int32_t n);
KEL_SMOOTHING_ENTRY(void, indicators_of, indicators_kernel, (float* X, float* Y, int32_t N, int32_t n), (X, Y, N, n))

float pdi(int16_t n)
{
    int32_t N = active_length();
    if (n < 1) return zero_result(run.p, N);
    raise_look_back(n);
    indicators_of(run.p, room(scratch.index, N), N, n);
    return last_of(run.p, N);
}

float mdi(int16_t n)
{
    int32_t N = active_length();
    if (n < 1) return zero_result(run.p, N);
    raise_look_back(n);
    indicators_of(room(scratch.index, N), run.p, N, n);
    return last_of(run.p, N);
}

// The index of two whole percentages A and B, at least 0: s = A + B, and
// 0 for s = 0, otherwise R(store(hundred * (fabs(LD(A) - B) / s))).
[[gnu::noinline, gnu::cold]] static float index_as_written(float A, float B)
{
    float s = A + B;
    if (s == 0) return 0;
    float r;
    if (whole_from(hundred * (std::fabs(double(A) - B) / s), r)) return r;
    return whole(store(hundred * (std::fabs(LD(A) - B) / s)));
}

// The index of every pair of whole percentages below `side`, as written.
struct IndexTable {
    static constexpr int side = 128;
    float of[side * side];
    IndexTable()
    {
        for (int a = 0; a < side; ++a)
            for (int b = 0; b < side; ++b) of[a * side + b] = index_as_written(float(a), float(b));
    }
};

// dx's element from the smoothed values: the table's entry for the two
// percentages when the doubles settle both and both are below 128 (as
// percentages of a range they are at most 100); otherwise as written.
static inline float index_of(Pair PM, double T, const IndexTable& table)
{
    static_assert(IndexTable::side == 128);
    // x + 2^52 holds the whole number nearest x in its low bits (x >= 0):
    // R(x) when x is farther than the margin from a half, below 128 as
    // small_percent has it.  A larger x (or a NaN) leaves a larger number.
    // For T = 0 the divisor 2^-600 keeps P * per finite (a zero divisor
    // would trap): P = M = 0 find the table's 0, anything else the slower
    // path.
    constexpr double magic = 0x1p52;
#if defined(__SSE2__)
    // std::max(T, 2^-600), NaN kept, in one instruction (least > T ? least : T),
    // and per from it, in both lanes at once: each lane the scalar form's
    // operations, and per comes out in both lanes, as the product needs it.
    __m128d per = _mm_div_pd(_mm_set1_pd(hundred), _mm_max_pd(_mm_set1_pd(0x1p-600), _mm_set1_pd(T)));
    // Both percentages in the two lanes of one register, each lane the
    // same double operations as the scalar form below.
    const __m128d magics = _mm_set1_pd(magic);
    __m128d xy = _mm_mul_pd(PM, per);
    __m128d rounded = _mm_add_pd(xy, magics);
    __m128d off = _mm_sub_pd(xy, _mm_sub_pd(rounded, magics));
    off = _mm_and_pd(off, _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX)));   // |x - k|
    // Below 128 is tested in the register too: x + 2^52 < 2^52 + 128 holds
    // for k < 128 and fails for a larger k and a NaN.  P and M are at least
    // 0 (sums and Wilder steps of terms at least 0) and per is above 0, so
    // x is at least 0 and k is never negative: the same test as a | b < 128.
    __m128d below = _mm_cmplt_pd(rounded, _mm_set1_pd(magic + IndexTable::side));
    __m128d settled = _mm_and_pd(_mm_cmplt_pd(off, _mm_set1_pd(half - 0x1p-15)), below);
    bool clear = _mm_movemask_pd(settled) == 0b11;
    __m128i k = _mm_sub_epi64(_mm_castpd_si128(rounded), _mm_castpd_si128(magics));
    uint64_t a = static_cast<uint64_t>(_mm_cvtsi128_si64(k));
    uint64_t b = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(k, k)));
    if (clear) [[likely]] return table.of[a * IndexTable::side + b];
#else
    double per = hundred / std::max(T, 0x1p-600);
    double x = PM[0] * per, y = PM[1] * per;
    double xr = x + magic, yr = y + magic;
    uint64_t a = std::bit_cast<uint64_t>(xr) - std::bit_cast<uint64_t>(magic);
    uint64_t b = std::bit_cast<uint64_t>(yr) - std::bit_cast<uint64_t>(magic);
    bool clear = (std::fabs(x - (xr - magic)) < half - 0x1p-15) & (std::fabs(y - (yr - magic)) < half - 0x1p-15);
    if (clear & ((a | b) < IndexTable::side)) [[likely]] return table.of[a * IndexTable::side + b];
#endif
    return T != 0 ? index_as_written(whole_percent(PM[0], T), whole_percent(PM[1], T)) : 0;
}

static const IndexTable& index_table()
{
    static const IndexTable table;
    return table;
}

static_assert(IndexTable::side == dirmove_index_side);

const float* dirmove_index_table()
{
    return index_table().of;
}

float dirmove_index(double P, double M, double T)
{
    return index_of(Pair{P, M}, T, index_table());
}

template <bool wide>
[[gnu::always_inline]] static inline float dx_kernel(int16_t n)
{
    int32_t N = active_length();
    float* p = run.p;
    if (n < 1) return zero_result(p, N);
    raise_look_back(n);
    if (n >= N) return zero_result(p, N);
    std::fill(p, p + n, 0.0f);
    const IndexTable& table = index_table();
    smoothed<wide>(N, n, [p, &table](int32_t i, Pair PM, double T) { p[i] = index_of(PM, T, table); });
    return p[N - 1];
}
KEL_SMOOTHING_ENTRY(float, dx, dx_kernel, (int16_t n), (n))

// One step of the average index, store((p + LD(n - 1) * S) / n): in double
// S * ((n - 1) / n) + p * (1 / n), every term at least 0, is within five units.
[[gnu::noinline, gnu::cold]] static float average_as_written(float S, float p, int32_t n, double x)
{
    float r;
    if (rounds_as_written(x, r)) return r;   // zero, tiny values
    return store((p + LD(n - 1) * S) / n);
}

static inline double average(double S, float p, const Smoothing& s)   // S a float kept in double
{
    double x = S * s.keep + p * s.share, r;
    if (clear_and_rounded(x, r)) return r;
    if ((S == 0 || S >= x * s.least) && (p == 0 || x < s.top) && midpoint_to_even(x, r)) return r;
    return average_as_written(float(S), p, s.n, x);
}

// average() with its quick test in a vector register: x's lane beside a 1
// (clear of midpoints), tested by both_clear and rounded by float_precision
// there, without moving x to an integer register and back; both_clear
// leaves the sign untested, and x is at least 0 (S and p are).  A day that
// fails takes average(), which computes the same x again.
static inline double average_in_register(double S, float p, const Smoothing& s)
{
#if defined(__SSE2__)
    __m128d x = _mm_set_pd(1, S * s.keep + p * s.share);
    if (both_clear(x)) [[likely]] return _mm_cvtsd_f64(float_precision(x));
#endif
    return average(S, p, s);
}

float average_step(float S, float p, int32_t n)
{
    return static_cast<float>(average(S, p, Smoothing(n)));
}

// The average index in the same pass as the smoothing: the seed averages
// the n - 1 index values of elements n to 2n - 2 over n.
template <bool wide>
[[gnu::always_inline]] static inline float adx_kernel(int16_t n)
{
    int32_t N = active_length();
    float* p = run.p;
    if (n < 1) return zero_result(p, N);
    raise_look_back(2 * int32_t(n));
    if (2 * int32_t(n) > N) return zero_result(p, N);
    const int32_t first = 2 * n - 1;
    std::fill(p, p + first, 0.0f);
    const IndexTable& table = index_table();
    const Smoothing smoothing(n);
    float S = 0;     // the seed sum
    double Sk = 0;   // the average, a float kept in double
    auto seed = [&](int32_t i, Pair PM, double T) {
        S += index_of(PM, T, table);
        if (i == first - 1) Sk = S / static_cast<float>(n);
    };
    smoothed<wide>(N, n, first, seed, [&](int32_t i, Pair PM, double T) {
        Sk = average_in_register(Sk, index_of(PM, T, table), smoothing);
        p[i] = whole_of_positive(Sk);
    });
    return p[N - 1];
}
KEL_SMOOTHING_ENTRY(float, adx, adx_kernel, (int16_t n), (n))

float adxr(int16_t n)
{
    int32_t N = active_length();
    float* p = run.p;
    if (n < 1) return zero_result(p, N);
    raise_look_back(3 * int32_t(n));
    if (3 * int32_t(n) > N) return zero_result(p, N);
    adx(n);
    // In place from the end: element i reads adx's elements i and i - n - 1,
    // which no step before it has written.  The ratio, store(LD(a) / q), is
    // the float division: one operation on two floats, rounded once either
    // way (64 bits hold more than 2 x 24 + 2).
    for (int32_t i = N - 1; i >= 3 * n - 1; --i) {
        float q = p[i - n - 1];
        float ratio = q != 0 ? p[i] / q : 0;
        p[i] = whole(double(ratio) * hundred);
    }
    return p[N - 1];
}

}  // namespace indicators
