// The steps of rsi's averages and of its strength, and the rounding of a
// value kept in double, shared by the built-in (averages.cpp) and its lane
// kernel (lanes_rsi.cpp).  Internal to the indicators.
#pragma once
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "indicators/averages_steps.h"
#include "indicators/indicators.h"

namespace indicators {

// The ratio of the average gain to the sum of both averages, in percent;
// 0 where both averages are 0 (a flat start, and always for n of 1 or 2).
// Both are at least 0: in double the three roundings of U / (U + D) * 100
// stay within a few units.
[[gnu::noinline, gnu::cold]] static float strength_as_written(float U, float D)
{
    LD s = LD(U) + D;
    return store(LD(U) / s * 100);
}

static inline float strength(double U, double D)   // the values of two floats
{
    double sd = U + D;
    if (sd == 0) return 0;
    double x = U / sd * 100;
    float r;
    if (rounds_as_written(x, r)) [[likely]] return r;
    return strength_as_written(float(U), float(D));
}

// The gain (up) or loss of element i, as written.
static LD change_of(const float* c, int32_t i, bool up)
{
    if (up) return c[i] > c[i - 1] ? LD(c[i]) - c[i - 1] : LD(0);
    return c[i] < c[i - 1] ? LD(c[i - 1]) - c[i] : LD(0);
}

[[gnu::noinline, gnu::cold]] static float wilder_as_written(float A, const float* c, int32_t i, bool up, int32_t n,
                                                            LD inv)
{
    return store((change_of(c, i, up) + LD(A) * (n - 1)) * inv);
}

// One step of Wilder's average, store((change + LD(A) * (n - 1)) * inv):
// in double A * ((n - 1) / n) + change / n, every term at least 0, is
// within five units of the exact value.  A is kept in double.
//
// A day without change is decided without the long double.  Then the
// average as written is store(round64(P * inv)) with P = A (n - 1), exact
// in double (24 + 15 bits).  Write A = a 2^u and the quotient P / n: if it
// is not a float midpoint m, it differs from the nearest one by a multiple
// of m's grid (A >= m, so A's grid is no finer) over n, at least 2^-39 m,
// and the double x, within a few units, lies farther than 64 units from
// every midpoint; so an x that the quick test refuses (a normal float's
// exponent) stands for a quotient that is exactly a midpoint m.  There
// P * inv = m (1 + d), with d = n * inv - 1 fixed by n, |d| < 2^-64, so
// |m d| is below one unit of m's 64 bits: the long double is m + s, m or
// m - s (s that unit), and it leaves m exactly when m |d| is more than half
// of s.  With m = mu 2^(E - 24), mu odd of 25 bits, and n * M - 2^(64 + k)
// = r for inv's 64-bit significand M and 2^k <= n < 2^(k + 1), that is
// mu |r| > 2^(24 + k).  Away from m the float goes the way of d; at m it
// goes to the even float.
// The error of n's reciprocal as the average is written (inv, 64 bits):
// rest = n * M - 2^(64 + k) for inv's significand M and 2^k < n < 2^(k + 1),
// so that n * inv = 1 + rest 2^-(64 + k).  n not a power of two.
struct InverseError {
    __int128 rest;
    int k;
};

inline InverseError inverse_error(LD inv, int32_t n)
{
    int e;
    LD f = std::frexp(inv, &e);   // inv = f 2^e, f in [1/2, 1)
    auto M = static_cast<unsigned __int128>(std::ldexp(f, 64));
    int k = -e;                   // 2^k < n < 2^(k + 1)
    return {static_cast<__int128>(M * unsigned(n)) - (static_cast<__int128>(1) << (64 + k)), k};
}

struct Wilder {
    double keep, share;   // (n - 1) / n and 1 / n
    int32_t n;
    LD inv;               // 1 / n as the average is written
    int32_t away = 0;     // the sign of r (0 for n a power of two, where r = 0)
    // mu |r| > 2^(24 + k) with mu = 2^24 + 2 f + 1, f the 23 bits under the
    // float's leading one below m: m leaves for the float of d's sign when
    // f exceeds this.
    int32_t leaves_above = INT32_MAX;

    Wilder(int32_t n_) : keep(double(n_ - 1) / n_), share(1.0 / n_), n(n_), inv(LD(1) / n_)
    {
        if (std::has_single_bit(uint32_t(n_))) return;   // inv exact: every tie goes to even
        const auto [rest, k] = inverse_error(inv, n_);
        away = rest > 0 ? 1 : -1;
        auto r = static_cast<uint64_t>(rest > 0 ? rest : -rest);
        // mu r > bound for the integer mu: 2 f > floor(bound / r) - 1 - 2^24 = K,
        // that is f > floor(K / 2).
        const uint64_t bound = uint64_t(1) << (24 + k);
        int64_t K = int64_t(bound / r) - 1 - (int64_t(1) << 24);
        int64_t F = K >= 0 ? K / 2 : -((1 - K) / 2);
        leaves_above = int32_t(std::min<int64_t>(F, INT32_MAX));
    }

    // The float of a quotient that is exactly the midpoint x stands for
    // (x within 64 units of it, a normal float's exponent), kept in double.
    double tie(double x) const
    {
        constexpr uint64_t low = (uint64_t(1) << 29) - 1, unit = uint64_t(1) << 29;
        uint64_t below = std::bit_cast<uint64_t>(x) & ~low;   // the float under m
        auto f = static_cast<int32_t>((below >> 29) & 0x7fffff);
        bool up = below & unit;                                // odd: the even float is above
        if (f > leaves_above) up = away > 0;
        return std::bit_cast<double>(below + (up ? unit : 0));
    }

#if defined(__SSE2__)
    // Both lanes of a step at once when each is clear of midpoints or a tie
    // (tie() lane by lane); false otherwise.  A tie is a day without change,
    // or a day whose sum S = change + A (n - 1) has no unit finer than
    // 2^-30 x: A >= x / 64 and both closes (c0, c1) at least x / 64 and
    // within 2^28 of each other (so that the change is exact in double).
    // Then a quotient S / n that is not a midpoint lies at least 2^-45 x
    // from every one, beyond the 64 units and the shortcut's few; S is exact
    // in long double (under 47 bits), and the long double is m (1 + d) as
    // for a day without change.
    bool ties(__m128d x, __m128d g, __m128d A, float c0, float c1, __m128d& result) const
    {
        __m128i key = clear_key(x);
        int words = _mm_movemask_ps(_mm_castsi128_ps(key));
        int clear = (words & 1) | ((words >> 1) & 2);   // lane by lane
        if ((words & 0b1010) != 0) return false;
        // A day without change ties in every lane that is not clear (then
        // the bounds of the other kind are not needed).
        int settled = clear | _mm_movemask_pd(_mm_cmpeq_pd(g, _mm_setzero_pd()));
        if ((settled & 3) != 3) {
            double least = std::min(c0, c1), most = std::max(c0, c1);
            if (least > 0 && most <= least * 0x1p28) {
                __m128d fine = _mm_and_pd(_mm_cmpge_pd(_mm_mul_pd(A, _mm_set1_pd(64)), x),
                                          _mm_cmpge_pd(_mm_set1_pd(least * 64), x));
                settled |= _mm_movemask_pd(fine);
            }
            if ((settled & 3) != 3) return false;
        }
        const __m128i one = _mm_set1_epi64x(1);
        __m128i below = _mm_and_si128(_mm_castpd_si128(x), _mm_set1_epi64x(~((int64_t(1) << 29) - 1)));
        __m128i f = _mm_and_si128(_mm_srli_epi64(below, 29), _mm_set1_epi64x(0x7fffff));
        __m128i leaves = _mm_cmpgt_epi32(f, _mm_set_epi32(INT32_MAX, leaves_above, INT32_MAX, leaves_above));
        __m128i odd = _mm_and_si128(f, one);
        __m128i up = _mm_or_si128(_mm_and_si128(leaves, away > 0 ? one : _mm_setzero_si128()),
                                  _mm_andnot_si128(leaves, odd));
        __m128i tied = _mm_add_epi64(below, _mm_slli_epi64(up, 29));
        __m128i kept = _mm_castpd_si128(float_precision(x));
        __m128i lane_clear = _mm_shuffle_epi32(key, _MM_SHUFFLE(2, 2, 0, 0));
        result = _mm_castsi128_pd(_mm_or_si128(_mm_and_si128(lane_clear, kept), _mm_andnot_si128(lane_clear, tied)));
        return true;
    }
#endif

    // x = A keep + g, g the change of element i times share.
    double settle(double x, double A, double g, const float* c, int32_t i, bool up) const
    {
        if (clear_of_midpoints(x)) return kept_float(x);
        if (g == 0 && in_normal_floats(x)) return tie(x);
        float f;
        if (rounds_as_written(x, f)) return f;
        return wilder_as_written(float(A), c, i, up, n, inv);
    }
};

// The sums of the gains (G) and losses (L) of elements 1 to n - 2, from
// which the first averages are taken.
inline void rsi_seed_sums(const float* c, int32_t n, float& G, float& L)
{
    for (int32_t i = 1; i < n - 1; ++i) {
        G = store(LD(G) + change_of(c, i, true));
        L = store(LD(L) + change_of(c, i, false));
    }
}

}  // namespace indicators
