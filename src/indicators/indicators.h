// The indicator built-ins: array arithmetic and window functions, averages
// and oscillators, directional movement, volume indicators, regression and
// the trailing sar line.
//
// Every handler reads the machine state (machine/machine.h): the quote
// arrays, the active length N and the look-back.  Array-valued handlers
// write elements 0 to N - 1 of run.p and return element N - 1; the others
// return their value and leave run.p alone.  Work arrays come from
// get_iarray / free_iarray.
//
// The handlers live in a namespace because two of their names (`div`, `int`)
// clash with the C library or the language.
#pragma once
#include <bit>
#include <cstdint>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace indicators {

// Array arithmetic and window functions (arith.cpp).
float add(float* a, float* b);
float sub(float* a, float* b);
float mul(float* a, float* b);
float div(float* a, float* b);
float mulby(float* a, float* x);
float divby(float* a, float* x);
float neg(float* a);
float cum(float* a);
float sum(float* a, int16_t n);
float hhv(float* a, int16_t n);
float llv(float* a, int16_t n);
float mid(float* a, int16_t n);
float int_(float* x);          // the built-in `int`
float isect(float* a, float* b);
float over(float* a, float* b);

// Moving averages, momentum and oscillators (averages.cpp).
float mov(float* a, int16_t n, int16_t type);
float mo(int16_t n);
float roc(float* a, int16_t n, int16_t type);
float rsi(int16_t n);
float stoch(int16_t k, int16_t s);
float cci(int16_t n);
float macd();
float macdtrigger();

// Directional movement (dirmove.cpp).  Every element is a whole number.
float pdi(int16_t n);
float mdi(int16_t n);
float dx(int16_t n);
float adx(int16_t n);
float adxr(int16_t n);

// One step of each smoothing of the family as its kernels take it, for the
// tests: Wilder's, store(LD(P) - LD(P) / n + DM), and the average index's,
// store((p + LD(n - 1) * S) / n), for n >= 1.
float wilder_step(float P, float DM, int32_t n);
float average_step(float S, float p, int32_t n);
// Wilder's step of three pairs at once in the AVX register of the family's
// loop, out[k] from P[k] and DM[k]; false where the processor has no AVX2.
bool wilder_steps_wide(const float P[3], const float DM[3], int32_t n, float out[3]);

// The family's smoothing loop: `wide` takes the three smoothings in one AVX
// register (set where the processor has AVX2), otherwise one at a time.
// Both give the same bits; the switch is there for the tests.
struct DirmoveKernel {
    bool wide = false;
    DirmoveKernel();
};
extern DirmoveKernel dirmove_kernel;

// Volume and price indicators (volume.cpp).
float mp();
float ad();
float co();
float obv();
float pvi();
float nvi();
float vol(int16_t na, int16_t nr);

// Linear regression and the trailing sar line (regression.cpp).
float linreg(float* a, int16_t from, int16_t to);
float slope(float* a);
float angle(float* a);
float corrcoef();
float sar(float* step, float* max);

// Kernels shared between the families.  They take the active length
// explicitly and write `out` (which must not alias the input), so that a
// family builds on another without changing the active length; mov_into and
// roc_into raise the look-back as mov and roc do.
float hhv_window(const float* a, int32_t N, int32_t n);
float llv_window(const float* a, int32_t N, int32_t n);
float mov_into(float* out, const float* a, int32_t N, int16_t n, int16_t type);
float roc_into(float* out, const float* a, int32_t N, int16_t n, int16_t type);

// On x86-64 the screen's kernels are also built for the x86-64-v3 level
// (AVX2), picked at load time where the processor has it: the same
// operations in shorter instruction forms, so the same bits (the build
// fuses no multiply with an add).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define KEL_KERNEL [[gnu::target_clones("arch=x86-64-v3", "default")]]
#else
#define KEL_KERNEL
#endif

// Helpers of the indicator contract.
inline float store(long double x)        // the 32-bit real a value is stored as
{
    return static_cast<float>(x);
}
// A shortcut for a long double expression that is stored to float: `x`,
// the same expression computed in double (or with the reciprocal of a
// divisor), may stand for it when x is within a few units in its last place
// of the exact value (16 units, 2^-49 x, bound every shortcut taken here).
// The long double result is much closer still, so both lie within 2^-40 x
// of x, and they round to the same float unless a float midpoint lies that
// close to x.  True when none does, with the float in `r`; otherwise the
// caller computes the expression as written.
//
// The quick test: x's float is normal and the 29 bits below its 24 (1000...0
// at a midpoint) are more than 64 from the midpoint.  Otherwise (zero, tiny
// values, the rare near miss): whether x (1 - 2^-40) and x (1 + 2^-40) round
// to the same float, so that every value between them does.
//
// |x| is at least 2^-126 and below 2^127: a normal float's exponent (the
// floats' top binade left out, where rounding up would leave the floats).
inline bool in_normal_floats(double x)
{
    uint32_t exponent = static_cast<uint32_t>(std::bit_cast<uint64_t>(x) >> 52) & 0x7ff;
    return exponent - (1023 - 126) <= 252u;
}

// The 29 bits of x below a float's 24 lie within 64 of 1000...0.
inline bool near_float_midpoint(double x)
{
    uint32_t below = static_cast<uint32_t>(std::bit_cast<uint64_t>(x)) & ((1u << 29) - 1);
    return below - ((1u << 28) - 64) <= 128u;
}

inline bool clear_of_midpoints(double x)
{
    return in_normal_floats(x) && !near_float_midpoint(x);
}

inline bool rounds_as_written(double x, float& r)
{
    r = static_cast<float>(x);
    if (clear_of_midpoints(x)) [[likely]] return true;
    return static_cast<float>(x * (1 - 0x1p-40)) == static_cast<float>(x * (1 + 0x1p-40));
}

// x rounded to float and kept in double, for x clear of midpoints: half a
// float unit added to the bits and the 29 bits below it cleared round to
// nearest there (the sign and a carry into the exponent come out right), two
// integer steps where a conversion to float and back takes two longer ones.
inline double float_precision(double x)
{
#if defined(__SSE2__)
    __m128i bits = _mm_castpd_si128(_mm_set_sd(x));
    bits = _mm_add_epi64(bits, _mm_set1_epi64x(int64_t(1) << 28));
    bits = _mm_and_si128(bits, _mm_set1_epi64x(~((int64_t(1) << 29) - 1)));
    return _mm_cvtsd_f64(_mm_castsi128_pd(bits));
#else
    return static_cast<float>(x);
#endif
}

#if defined(__SSE2__)
// clear_of_midpoints of both lanes: the 29 bits under a float's 24 must lie
// outside 2^28 +- 64 and the exponent within a normal float's; each 32-bit
// word, moved by a constant, is tested against its bound by one signed
// comparison (unsigned w > b as signed w + 2^31 > b - 2^31).  Clear when
// both low words are above their bound and neither exponent word is: the
// words of clear_key are then all ones, zero, all ones, zero.
namespace clear_words {
constexpr int32_t high = 0x7fffffff, low = (1 << 29) - 1;
// Low word: w = low bits - (2^28 - 64) must exceed 128.
constexpr int32_t below_shift = int32_t(0x80000000u - (1u << 28) + 64), below_bound = int32_t(0x80000080u);
// Exponent word: w = word - (897 << 20) beyond (253 << 20) - 1 is out of range.
constexpr int32_t word_shift = int32_t(0x80000000u - (897u << 20));
constexpr int32_t word_bound = int32_t((253u << 20) - 1 - 0x80000000u);
}  // namespace clear_words

inline __m128i clear_key(__m128d x)
{
    using namespace clear_words;
    const __m128i keep = _mm_set_epi32(high, low, high, low);
    const __m128i shift = _mm_set_epi32(word_shift, below_shift, word_shift, below_shift);
    const __m128i bound = _mm_set_epi32(word_bound, below_bound, word_bound, below_bound);
    __m128i key = _mm_add_epi32(_mm_and_si128(_mm_castpd_si128(x), keep), shift);
    return _mm_cmpgt_epi32(key, bound);
}

inline bool both_clear(__m128d x)
{
    return _mm_movemask_ps(_mm_castsi128_ps(clear_key(x))) == 0b0101;
}

inline __m128d float_precision(__m128d x)   // of both lanes
{
    __m128i bits = _mm_add_epi64(_mm_castpd_si128(x), _mm_set1_epi64x(int64_t(1) << 28));
    return _mm_castsi128_pd(_mm_and_si128(bits, _mm_set1_epi64x(~((int64_t(1) << 29) - 1))));
}
#endif

// rounds_as_written for a value kept in double between steps.
inline bool rounds_as_written(double x, double& r)
{
    if (clear_of_midpoints(x)) [[likely]] {
        r = float_precision(x);
        return true;
    }
    float f;
    bool same = rounds_as_written(x, f);
    r = f;
    return same;
}

inline float last_of(const float* out, int32_t N)   // the value of an array result
{
    return N > 0 ? out[N - 1] : 0;
}
int32_t active_length();                 // N, never below 0
void raise_look_back(int32_t span);      // look-back := max(look-back, span)
float zero_result(float* out, int32_t N);   // out[0..N-1] := 0, result 0
// A family's work array kept from call to call, grown to at least N elements.
template <typename T>
inline T* room(std::vector<T>& a, int32_t N)
{
    if (a.size() < static_cast<size_t>(N)) a.resize(static_cast<size_t>(N));
    return a.data();
}

// Where the processor has AVX2, cci computes its typical prices four at a
// time with it (the same values); false keeps the portable pass.
bool typical_prices_wide_available();
struct AveragesChoice {
    bool wide_typical = typical_prices_wide_available();
};
extern AveragesChoice averages_choice;

// The regression figure that the latest linreg left (program-wide).
struct Regression {
    float figure = 0;
};
extern Regression regression;

}  // namespace indicators
