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
// Days go eight at a time.  A block whose averages and closes keep every
// sum in the normal floats' range, and whose closes bound the tie's terms
// (both checked once for the block), is taken quickly: the tests of each
// day are subtractions whose sign bits are gathered and looked at once at
// the end.  A block where some lane would need more is taken again from its
// start, day by day, every lane settled as above.
//
// The closes come in eight days at a time from each lane, transposed in
// registers so that one register holds a day of every lane; the strengths
// go out the same way.  The last, shorter block loads and stores under a
// mask, so nothing past N is read or written.
//
// A call for each lane's value alone (last_only) takes the averages through
// the same steps but makes no strength before the last day's, and writes
// element N - 1 alone; a lane that wants an earlier day (a shorter
// security's last, its closes padded) has its block of eight days taken
// with the strengths, as in a call for every element, and that day's
// element alone stored.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "indicators/lanes_families.h"
#include "indicators/rsi_steps.h"

#include "indicators/lanes_simd.h"

#if defined(KEL_LANES_AVX512)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the undefined first operand of its own AVX-512 intrinsics
// for an uninitialised value once they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#define KEL_RSI_LANES 1
#endif

namespace indicators {

#if defined(KEL_RSI_LANES)

namespace {

#define KEL_AVX512 KEL_LANES_TARGET

// Where the lanes past `count` write (their inputs are lane 0's).
struct RsiLanesScratch {
    std::vector<float> spare;
};
RsiLanesScratch rsi_lanes_scratch;

// Eight rows of eight floats, two to a register: z[k] holds rows k and
// k + 4 (its low and high half).  The transpose leaves column j and j + 4
// in z[j], in the same form, so that it also takes the columns back to rows.
// Two rounds of four two-register permutes: the first gathers, from z[2s]
// and z[2s + 1], the columns {2g, 2g + 1, 2g + 4, 2g + 5} (g = 0, 1), the
// second puts the columns together from both pairs.
struct Transpose {
    __m512i first[2], second[2];

    KEL_AVX512 Transpose()
    {
        alignas(64) int32_t f[2][16], t[2][16];
        for (int g = 0; g < 2; ++g)
            for (int x = 0; x < 16; ++x) {
                // first[g][8 h' + 4 jj + 2 h + k'] = z[2s + k'][8 h + 2 g + jj + 4 h']
                int hi = x >> 3, jj = (x >> 2) & 1, h = (x >> 1) & 1, k = x & 1;
                f[g][x] = 16 * k + 8 * h + 2 * g + jj + 4 * hi;
                // second[jj = g][8 h' + 4 h + 2 s + k'] = pair s's [8 h' + 4 jj + 2 h + k']
                int l = x & 7, hh = l >> 2, pair = (l >> 1) & 1, kk = l & 1;
                t[g][x] = 16 * pair + 8 * hi + 4 * g + 2 * hh + kk;
            }
        for (int g = 0; g < 2; ++g) {
            first[g] = _mm512_load_si512(f[g]);
            second[g] = _mm512_load_si512(t[g]);
        }
    }

    KEL_AVX512 void operator()(__m512 z[4]) const
    {
        __m512 t[2][2];
        for (int pair = 0; pair < 2; ++pair)
            for (int g = 0; g < 2; ++g) t[pair][g] = _mm512_permutex2var_ps(z[2 * pair], first[g], z[2 * pair + 1]);
        for (int g = 0; g < 2; ++g)
            for (int jj = 0; jj < 2; ++jj) z[2 * g + jj] = _mm512_permutex2var_ps(t[0][g], second[jj], t[1][g]);
    }
};

// The lanes of one average whose step the register does not settle, each
// by the built-in's scalar step; `settled` holds the others.  x is the sum
// of every lane, A the averages before the day, g the day's shares.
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
// `Leaves`: some midpoints of this n leave for the float on the side of
// 1/n's rounding error (otherwise every tie goes to the even float).
template <bool Leaves>
struct LaneStep {
    __m512d keep, share;
    __m512i leaves, leave_add;   // the midpoints' 23 bits past which they leave, and the step they take then
    // An average after up to eight days is at least the one before times
    // `floor` (keep^8 less the roundings); below `least_average` a sum of
    // the next eight days may leave the normal floats.  floor63 = 63 floor.
    __m512d floor63, least_average;
    // Below the normal floats: a midpoint mu 2^-150 (mu odd) leaves when
    // mu's significand in [1, 2) exceeds `leave_from` (never for n a power
    // of two), towards `away_up` (the float above) or the one below.
    __m512d leave_from;
    __mmask8 away_up;

    KEL_AVX512 explicit LaneStep(const Wilder& w)
        : keep(_mm512_set1_pd(w.keep)),
          share(_mm512_set1_pd(w.share)),
          leaves(_mm512_set1_epi64(int64_t(w.leaves_above) * (int64_t(1) << 29))),
          leave_add(_mm512_set1_epi64(w.away > 0 ? int64_t(1) << 29 : 0)),
          leave_from(_mm512_set1_pd(INFINITY)),
          away_up(w.away > 0 ? 0xff : 0)
    {
        if (w.away != 0) {
            // mu r > 2^(24 + k + b - 25) for mu of b bits, as Wilder has it
            // for the 25 bits of a normal midpoint: mu 2^(25 - b) > T, T =
            // floor(2^(24 + k) / r), an integer's test.
            const auto [rest, k] = inverse_error(w.inv, w.n);
            const auto r = static_cast<uint64_t>(rest > 0 ? rest : -rest);
            leave_from = _mm512_set1_pd(std::ldexp(double((uint64_t(1) << (24 + k)) / r), -24));
        }
        double floor = w.keep;
        for (int k = 0; k < 3; ++k) floor *= floor;
        floor *= 1 - 0x1p-19;
        floor63 = _mm512_set1_pd(63 * floor * (1 - 0x1p-40));
        least_average = _mm512_set1_pd(0x1p-126 / floor * (1 + 0x1p-40));
    }

    static constexpr int64_t unit = int64_t(1) << 29, low = unit - 1;

    // Lane by lane, x's 29 bits below a float's 24 are more than 64 from
    // 1000...0: ((bits - (2^28 - 64)) mod 2^29) > 128.
    KEL_AVX512 static __mmask8 not_near(__m512i bits)
    {
        __m512i below = _mm512_and_si512(_mm512_sub_epi64(bits, _mm512_set1_epi64((int64_t(1) << 28) - 64)),
                                         _mm512_set1_epi64(low));
        return _mm512_cmpgt_epu64_mask(below, _mm512_set1_epi64(128));
    }

    // The float of a sum x below 2^-126, kept in double.  There the floats
    // are the multiples of 2^-149, and the quotient x stands for is S / n
    // with S a multiple of 2^-149 (every close, and n - 1 times every
    // average, is; S is exact in long double, under 2^-100), so it is a
    // midpoint or lies at least 2^-149 / 2n from every one, while x lies
    // within 2^-27 of a unit of it (y = x 2^149 below 2^23, a few units of
    // 2^-53 off).  Away from a midpoint the float is the nearest; at a
    // midpoint m the long double is m (1 + d) as Wilder has it, which
    // leaves m (for the float on d's side) when mu |r| > 2^(k + b - 1),
    // mu = m 2^150 odd of b bits, and goes to the even float otherwise.
    KEL_AVX512 __m512d tiny(__m512d x) const
    {
        const __m512d one = _mm512_set1_pd(1);
        __m512d y = _mm512_mul_pd(x, _mm512_set1_pd(0x1p149));
        __m512d below = _mm512_roundscale_pd(y, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        __m512d off = _mm512_sub_pd(_mm512_sub_pd(y, below), _mm512_set1_pd(0.5));
        __mmask8 tie = _mm512_cmp_pd_mask(_mm512_abs_pd(off), _mm512_set1_pd(0x1p-20), _CMP_LT_OQ);
        __mmask8 up = _mm512_cmp_pd_mask(off, _mm512_setzero_pd(), _CMP_GT_OQ);
        __m512d mu = _mm512_add_pd(_mm512_add_pd(below, below), one);
        __mmask8 leaving =
            _mm512_cmp_pd_mask(_mm512_getmant_pd(mu, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_zero), leave_from, _CMP_GT_OQ);
        __mmask8 odd = _mm512_test_epi64_mask(_mm512_cvttpd_epi64(below), _mm512_set1_epi64(1));
        __mmask8 tie_up = __mmask8((leaving & away_up) | (~leaving & odd));
        up = __mmask8((tie & tie_up) | (~tie & up));
        return _mm512_mul_pd(_mm512_mask_add_pd(below, up, below, one), _mm512_set1_pd(0x1p-149));
    }

    // The averages after a day from x = A keep + g (A those before it; x is
    // at least 0 or NaN; below 2^-126 it takes tiny(), and from there a
    // normal float's exponent is 2^-126 <= x < 2^127).  A lane that is not clear of midpoints stands for a quotient
    // that is exactly a midpoint, and takes the tie rule, on a day without
    // change (`unchanged`) or where the terms of the sum are bounded
    // (`bounded`: both closes positive, within 2^28 of each other;
    // `least64` the lesser close times 64) and A and that close are at
    // least x / 64, as Wilder::ties has it.  Lanes of neither kind are left
    // in `rest`.
    KEL_AVX512 __m512d settle(__m512d x, __m512d A, __mmask8 unchanged, __mmask8 bounded, __m512d least64,
                              __mmask8& rest) const
    {
        __m512i bits = _mm512_castpd_si512(x);
        __mmask8 in_range = _mm512_cmp_pd_mask(x, _mm512_set1_pd(0x1p127), _CMP_LT_OQ);
        __mmask8 small = _mm512_cmp_pd_mask(x, _mm512_set1_pd(0x1p-126), _CMP_LT_OQ);
        __mmask8 clear = _kor_mask8(not_near(bits), small);
        __mmask8 fine = _mm512_mask_cmp_pd_mask(bounded, _mm512_mul_pd(A, _mm512_set1_pd(64)), x, _CMP_GE_OQ);
        fine = _mm512_mask_cmp_pd_mask(fine, least64, x, _CMP_GE_OQ);
        rest = _knot_mask8(_kand_mask8(in_range, _kor_mask8(clear, _kor_mask8(unchanged, fine))));
        // Clear: half a float unit added and the bits below cleared.  Tied:
        // the float under the midpoint, or the one above (bit 29 added)
        // where the rule says so: the even one, unless the midpoint leaves.
        __m512i tie = _mm512_and_si512(bits, _mm512_set1_epi64(unit));
        if constexpr (Leaves) {
            __mmask8 leaving =
                _mm512_cmpgt_epi64_mask(_mm512_and_si512(bits, _mm512_set1_epi64(int64_t(0x7fffff) << 29)), leaves);
            tie = _mm512_mask_mov_epi64(tie, leaving, leave_add);
        }
        __m512i add = _mm512_mask_mov_epi64(tie, clear, _mm512_set1_epi64(unit / 2));
        __m512d r = _mm512_castsi512_pd(_mm512_andnot_si512(_mm512_set1_epi64(low), _mm512_add_epi64(bits, add)));
        if (small) r = _mm512_mask_mov_pd(r, small, tiny(x));
        return r;
    }

    // The same step for a block of days over which every sum lies in the
    // normal floats' range and, in the lanes where `coarse` has its sign
    // bit clear, the tie's bounds hold on every day (both checked once for
    // the block).  Each test is a subtraction whose sign bit holds it: the
    // lanes that settle() would leave in `rest` (near a midpoint on a day
    // with a change and coarse terms) get the sign bit of `untied` set, and
    // their value is then not used.  With `Tiny`, a sum may also lie below
    // 2^-126 (the block's averages are not bounded from below), and takes
    // tiny() there.
    template <bool Tiny>
    KEL_AVX512 __m512d quick(__m512d x, __m512d g, __m512i coarse, __m512i& untied) const
    {
        __m512i bits = _mm512_castpd_si512(x);
        // Sign set: x clear of midpoints (128 - ((bits - (2^28 - 64)) mod 2^29) < 0).
        __m512i far = _mm512_sub_epi64(
            _mm512_set1_epi64(128),
            _mm512_and_si512(_mm512_sub_epi64(bits, _mm512_set1_epi64((int64_t(1) << 28) - 64)), _mm512_set1_epi64(low)));
        // Sign set: a day without change (g is +0 or positive).
        __m512i unchanged = _mm512_sub_epi64(_mm512_castpd_si512(g), _mm512_set1_epi64(1));
        untied = _mm512_ternarylogic_epi64(far, unchanged, coarse, 0x02);
        __m512i tie = _mm512_and_si512(bits, _mm512_set1_epi64(unit));
        if constexpr (Leaves) {
            __m512i leaving = _mm512_srai_epi64(
                _mm512_sub_epi64(leaves, _mm512_and_si512(bits, _mm512_set1_epi64(int64_t(0x7fffff) << 29))), 63);
            tie = _mm512_ternarylogic_epi64(leaving, leave_add, tie, 0xca);
        }
        __m512i add = _mm512_ternarylogic_epi64(_mm512_srai_epi64(far, 63), _mm512_set1_epi64(unit / 2), tie, 0xca);
        __m512d r = _mm512_castsi512_pd(_mm512_andnot_si512(_mm512_set1_epi64(low), _mm512_add_epi64(bits, add)));
        if constexpr (Tiny) {
            __mmask8 small = _mm512_cmp_pd_mask(x, _mm512_set1_pd(0x1p-126), _CMP_LT_OQ);
            untied = _mm512_mask_mov_epi64(untied, small, _mm512_setzero_si512());
            r = _mm512_mask_mov_pd(r, small, tiny(x));
        }
        return r;
    }
};

// The eight lanes' averages and the day before's closes, stepped a day at
// a time.  With `Last` only the averages are wanted (the strengths of the
// last day are made from them at the end): the days give no strengths, and
// a block is refused only for its averages' steps.
template <bool Leaves, bool Last>
struct RsiLanes {
    const Wilder& w;
    const LaneStep<Leaves> step;
    const float* const* c;   // each lane's closes
    __m512d U, D, last;      // gain and loss averages, the closes before

    // The day's gain and loss over n from its closes; they become the
    // closes before.  max(change, 0) / n is max(change / n, 0), and the
    // same for the loss (share > 0; a NaN change gives 0 either way).
    [[gnu::always_inline]] KEL_AVX512 inline void shares(__m512d now, __m512d& gain, __m512d& loss)
    {
        const __m512d zero = _mm512_setzero_pd();
        __m512d share = _mm512_mul_pd(_mm512_sub_pd(now, last), step.share);
        last = now;
        gain = _mm512_max_pd(share, zero);
        loss = _mm512_max_pd(_mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(share), _mm512_set1_epi64(INT64_MIN))),
                             zero);
    }

    // The strengths U / (U + D) * 100 in double.  The sum is taken at least
    // 2^-1022, as the built-in does: a zero sum gives 0 / 2^-1022 = 0, its
    // strength.  x lies in [0, 100] or is NaN.
    [[gnu::always_inline]] KEL_AVX512 inline __m512d strengths() const
    {
        __m512d sum = _mm512_add_pd(U, D);
        return _mm512_mul_pd(_mm512_div_pd(U, _mm512_max_pd(sum, _mm512_set1_pd(0x1p-1022))), _mm512_set1_pd(100));
    }

    // Day i from its closes (a register of the eight lanes' floats): the
    // strengths of the averages after it, every lane settled.
    [[gnu::always_inline]] KEL_AVX512 inline __m256 day(__m256 closes, int32_t i)
    {
        const __m512d zero = _mm512_setzero_pd();
        __m512d now = _mm512_cvtps_pd(closes);
        const __m512d before = last;
        __m512d gain, loss;
        shares(now, gain, loss);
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
        if (!_kortestz_mask8_u8(rest_up, rest_down)) [[unlikely]] {
            if (rest_up) Un = settle_lanes(w, rest_up, Un, xu, U, gain, c, i, true);
            if (rest_down) Dn = settle_lanes(w, rest_down, Dn, xd, D, loss, c, i, false);
        }
        U = Un;
        D = Dn;
        if constexpr (Last) return _mm256_setzero_ps();
        __m512d x = strengths();
        // A strength of 0 (no gain) is 0.
        __mmask8 quick = _kand_mask8(_mm512_cmp_pd_mask(x, _mm512_set1_pd(0x1p-126), _CMP_GE_OQ),
                                     LaneStep<Leaves>::not_near(_mm512_castpd_si512(x)));
        quick = _kor_mask8(quick, _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_EQ_OQ));
        __m256 r = _mm512_cvtpd_ps(x);
        if (!_kortestc_mask8_u8(quick, quick)) [[unlikely]] r = strengths_of(_knot_mask8(quick), r, U, D);
        return r;
    }

    // Day i as day() takes it, for a block of days checked as LaneStep::quick
    // has it: the sign bit of `refused` is set in the lanes where a sum is
    // not clear nor a tie, or a strength not clear (with `Tiny`, a strength
    // of 0 is taken: no gain in n days or more).
    template <bool Tiny>
    [[gnu::always_inline]] KEL_AVX512 inline __m256 day_quick(__m256 closes, __m512i coarse_up, __m512i coarse_down,
                                                              __m512i& refused)
    {
        __m512d gain, loss;
        shares(_mm512_cvtps_pd(closes), gain, loss);
        __m512d xu = _mm512_add_pd(_mm512_mul_pd(U, step.keep), gain);
        __m512d xd = _mm512_add_pd(_mm512_mul_pd(D, step.keep), loss);
        __m512i untied_up, untied_down;
        U = step.template quick<Tiny>(xu, gain, coarse_up, untied_up);
        D = step.template quick<Tiny>(xd, loss, coarse_down, untied_down);
        refused = _mm512_ternarylogic_epi64(refused, untied_up, untied_down, 0xfe);
        if constexpr (Last) return _mm256_setzero_ps();
        // The averages are in range, so x lies in [0, 100]; refused when
        // below 2^-126 (0 included, left to the settled day) or near a
        // midpoint.
        __m512d x = strengths();
        __m512i bits = _mm512_castpd_si512(x);
        __m512i small = _mm512_sub_epi64(bits, _mm512_set1_epi64(std::bit_cast<int64_t>(0x1p-126)));
        __m512i far = _mm512_sub_epi64(
            _mm512_set1_epi64(128), _mm512_and_si512(_mm512_sub_epi64(bits, _mm512_set1_epi64((int64_t(1) << 28) - 64)),
                                                     _mm512_set1_epi64(LaneStep<Leaves>::low)));
        if constexpr (Tiny) {
            // Sign set: x is 0.
            __m512i zero = _mm512_sub_epi64(bits, _mm512_set1_epi64(1));
            refused = _mm512_or_si512(refused, _mm512_ternarylogic_epi64(small, zero, far, 0x75));
        } else {
            refused = _mm512_ternarylogic_epi64(refused, small, far, 0xfd);
        }
        return _mm512_cvtpd_ps(x);
    }

    // Eight days from day i: r[j] the strengths of day i + j from the
    // closes z holds (z[j] days j and j + 4, lane by lane).  Quick when the
    // block's bounds allow it and no lane is refused; otherwise the days
    // are taken (again, from the same start) with every lane settled.
    [[gnu::always_inline]] KEL_AVX512 inline void days(const __m512 z[4], __m256 r[8], int32_t i)
    {
        // The least and most of the block's closes and the one before it;
        // bounded where no close is NaN, the least is above 0 and the most
        // at most 2^28 times it (so that every day's change is exact).
        __m512 low = _mm512_min_ps(_mm512_min_ps(z[0], z[1]), _mm512_min_ps(z[2], z[3]));
        __m512 high = _mm512_max_ps(_mm512_max_ps(z[0], z[1]), _mm512_max_ps(z[2], z[3]));
        __mmask16 nan = _kor_mask16(_mm512_cmp_ps_mask(z[0], z[1], _CMP_UNORD_Q), _mm512_cmp_ps_mask(z[2], z[3], _CMP_UNORD_Q));
        __m512d least = _mm512_min_pd(
            _mm512_cvtps_pd(_mm256_min_ps(_mm512_castps512_ps256(low), _mm512_extractf32x8_ps(low, 1))), last);
        __m512d most = _mm512_max_pd(
            _mm512_cvtps_pd(_mm256_max_ps(_mm512_castps512_ps256(high), _mm512_extractf32x8_ps(high, 1))), last);
        __mmask8 bounded = _mm512_mask_cmp_pd_mask(
            _mm512_mask_cmp_pd_mask(__mmask8(~(nan | nan >> 8)), least, _mm512_setzero_pd(), _CMP_GT_OQ), most,
            _mm512_mul_pd(least, _mm512_set1_pd(0x1p28)), _CMP_LE_OQ);
        // A lane without a change since its start and through the block
        // (both averages 0, every close the same) has sums and strengths
        // of 0, which the quick days give: its tests are not looked at.
        __mmask8 flat = _mm512_mask_cmp_pd_mask(
            _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(U, _mm512_setzero_pd(), _CMP_EQ_OQ), D, _mm512_setzero_pd(),
                                    _CMP_EQ_OQ),
            least, most, _CMP_EQ_OQ);
        // Every sum of the block in the normal floats' range: an average
        // falls by at most the factor `floor` over eight days, and with
        // averages below 2^120 and closes within +-2^120 no sum reaches
        // 2^124.  Averages that may fall below (a long stretch without a
        // change) take the block where every sum below 2^-126 is rounded
        // as such.
        const __m512d top = _mm512_set1_pd(0x1p120);
        __mmask8 below_top = _mm512_cmp_pd_mask(U, top, _CMP_LT_OQ);
        below_top = _mm512_mask_cmp_pd_mask(below_top, D, top, _CMP_LT_OQ);
        below_top = _mm512_mask_cmp_pd_mask(below_top, most, top, _CMP_LT_OQ);
        below_top = _mm512_mask_cmp_pd_mask(below_top, least, _mm512_sub_pd(_mm512_setzero_pd(), top), _CMP_GT_OQ);
        __mmask8 in_range = _mm512_mask_cmp_pd_mask(below_top, U, step.least_average, _CMP_GE_OQ);
        in_range = _mm512_mask_cmp_pd_mask(in_range, D, step.least_average, _CMP_GE_OQ);
        in_range = _kor_mask8(in_range, flat);
        if (!_kortestc_mask8_u8(in_range, in_range)) [[unlikely]] {
            below_top = _kor_mask8(below_top, flat);
            if (_kortestc_mask8_u8(below_top, below_top))
                tiny_block(z, r, i, least, most, bounded, flat);
            else
                settled_days(z, r, i);
            return;
        }
        block<false>(z, r, i, least, most, bounded, flat);
    }

    [[gnu::noinline]] KEL_AVX512 void tiny_block(const __m512 z[4], __m256 r[8], int32_t i, __m512d least,
                                                 __m512d most, __mmask8 bounded, __mmask8 flat)
    {
        block<true>(z, r, i, least, most, bounded, flat);
    }

    // The block's days quickly, taken again settled where a lane is refused.
    template <bool Tiny>
    [[gnu::always_inline]] KEL_AVX512 inline void block(const __m512 z[4], __m256 r[8], int32_t i, __m512d least,
                                                        __m512d most, __mmask8 bounded, __mmask8 flat)
    {
        // The tie's bounds on every day, for each average A: a day's share
        // is at most G = (most - least) / n, the average before a day at
        // least A floor (so 63 A floor >= G gives A 64 >= the sum), and the
        // sum at most (A + 8 G)(1 + 2^-20) (at most the least close 64).
        __m512d G = _mm512_mul_pd(_mm512_mul_pd(_mm512_sub_pd(most, least), step.share), _mm512_set1_pd(1 + 0x1p-40));
        __m512d least64 = _mm512_mul_pd(least, _mm512_set1_pd(64));
        __m512d G9 = _mm512_mul_pd(G, _mm512_set1_pd(9));
        auto coarse = [&](__m512d A) KEL_AVX512 {
            __mmask8 fine = _mm512_mask_cmp_pd_mask(bounded, _mm512_mul_pd(A, step.floor63), G, _CMP_GE_OQ);
            fine = _mm512_mask_cmp_pd_mask(
                fine, least64, _mm512_mul_pd(_mm512_add_pd(A, G9), _mm512_set1_pd(1 + 0x1p-20)), _CMP_GE_OQ);
            return _mm512_movm_epi64(_knot_mask8(fine));
        };
        const __m512i coarse_up = coarse(U), coarse_down = coarse(D);

        const __m512d U0 = U, D0 = D, last0 = last;
        __m512i refused = _mm512_setzero_si512();
        for (int j = 0; j < 4; ++j)
            r[j] = day_quick<Tiny>(_mm512_castps512_ps256(z[j]), coarse_up, coarse_down, refused);
        for (int j = 0; j < 4; ++j)
            r[j + 4] = day_quick<Tiny>(_mm512_extractf32x8_ps(z[j], 1), coarse_up, coarse_down, refused);
        if (_kandn_mask8(flat, _mm512_movepi64_mask(refused))) [[unlikely]] {
            U = U0;
            D = D0;
            last = last0;
            settled_days(z, r, i);
        }
    }

    [[gnu::noinline]] KEL_AVX512 void settled_days(const __m512 z[4], __m256 r[8], int32_t i)
    {
        for (int j = 0; j < 4; ++j) r[j] = day(_mm512_castps512_ps256(z[j]), i + j);
        for (int j = 0; j < 4; ++j) r[j + 4] = day(_mm512_extractf32x8_ps(z[j], 1), i + j + 4);
    }
};

// A block's closes as z holds them (z[j] days j and j + 4) in one register
// a day: r[j] every lane's close of day j.
KEL_AVX512 inline void split_days(const __m512 z[4], __m256 r[8])
{
    for (int j = 0; j < 4; ++j) {
        r[j] = _mm512_castps512_ps256(z[j]);
        r[j + 4] = _mm512_extractf32x8_ps(z[j], 1);
    }
}

// The least day from `from` on that some lane wants before N - 1 (want[k]
// the day of lane k), INT32_MAX for none.
inline int32_t next_wanted(const int32_t* want, int32_t from, int32_t N)
{
    int32_t next = INT32_MAX;
    for (int k = 0; k < LANES; ++k)
        if (want[k] >= from && want[k] < N - 1) next = std::min(next, want[k]);
    return next;
}

// In a call for values alone, the m days from day i (closes in z) of a
// block that holds a day some lane wants before N - 1: the days as a call
// for every element takes them, the strengths kept in registers, and only
// the wanted lanes' elements stored.  The averages' steps are the same.
template <bool Leaves>
[[gnu::noinline]] KEL_AVX512 void wanted_days(RsiLanes<Leaves, true>& lanes, const __m512 z[4], int32_t i, int32_t m,
                                              const int32_t* want, float* const* p, int32_t N)
{
    RsiLanes<Leaves, false> full{lanes.w, lanes.step, lanes.c, lanes.U, lanes.D, lanes.last};
    __m256 r[8];
    if (m == 8) {
        full.days(z, r, i);
    } else {
        split_days(z, r);
        for (int j = 0; j < m; ++j) r[j] = full.day(r[j], i + j);
    }
    lanes.U = full.U;
    lanes.D = full.D;
    lanes.last = full.last;
    alignas(32) float s[8][8];
    for (int j = 0; j < 8; ++j) _mm256_store_ps(s[j], r[j]);
    for (int k = 0; k < LANES; ++k)
        if (want[k] >= i && want[k] < i + m && want[k] < N - 1) p[k][want[k]] = s[want[k] - i][k];
}

// Days n to N - 1 of every lane, from the first averages and closes; with
// `Last`, lane k's element want[k] alone (days from n on; element N - 1 is
// made at the end from the averages).
template <bool Leaves, bool Last>
KEL_AVX512 void rsi_days(const Wilder& w, const float* const* c, float* const* p, int32_t N, int32_t n,
                         const double* U0, const double* D0, const double* before, const int32_t* want)
{
    RsiLanes<Leaves, Last> lanes{w, LaneStep<Leaves>(w), c, _mm512_loadu_pd(U0), _mm512_loadu_pd(D0),
                                 _mm512_loadu_pd(before)};
    const Transpose transpose;
    auto block = [&](int32_t i, __m512 z[4]) KEL_AVX512 {
        for (int k = 0; k < 4; ++k)
            z[k] = _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(c[k] + i)), _mm256_loadu_ps(c[k + 4] + i), 1);
        transpose(z);
    };
    int32_t i = n;
    int32_t wanted = Last ? next_wanted(want, n, N) : INT32_MAX;
    for (;;) {
        // The blocks before the one that holds the next day wanted.
        const int32_t end = wanted < N ? n + (wanted - n) / 8 * 8 : N;
        for (; i + 8 <= end; i += 8) {
            __m512 z[4];
            block(i, z);
            __m256 r[8];
            lanes.days(z, r, i);
            if constexpr (!Last) {
                for (int j = 0; j < 4; ++j) z[j] = _mm512_insertf32x8(_mm512_castps256_ps512(r[j]), r[j + 4], 1);
                transpose(z);
                for (int k = 0; k < 4; ++k) {
                    _mm256_storeu_ps(p[k] + i, _mm512_castps512_ps256(z[k]));
                    _mm256_storeu_ps(p[k + 4] + i, _mm512_extractf32x8_ps(z[k], 1));
                }
            }
        }
        if constexpr (Last) {
            if (wanted < N && i + 8 <= N) {
                __m512 z[4];
                block(i, z);
                wanted_days(lanes, z, i, 8, want, p, N);
                i += 8;
                wanted = next_wanted(want, i, N);
                continue;
            }
        }
        break;
    }
    if (i < N) {
        // The last days, fewer than eight: nothing read or written past N.
        const int32_t m = N - i;
        const __mmask8 in = __mmask8((1u << m) - 1);
        __m512 z[4];
        for (int k = 0; k < 4; ++k)
            z[k] = _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_maskz_loadu_ps(in, c[k] + i)),
                                      _mm256_maskz_loadu_ps(in, c[k + 4] + i), 1);
        transpose(z);
        __m256 r[8];
        if constexpr (Last) {
            if (wanted < N)
                wanted_days(lanes, z, i, m, want, p, N);
            else {
                split_days(z, r);
                for (int j = 0; j < m; ++j) lanes.day(r[j], i + j);
            }
        } else {
            split_days(z, r);
            for (int j = 0; j < m; ++j) r[j] = lanes.day(r[j], i + j);
            for (int j = 0; j < 4; ++j) z[j] = _mm512_insertf32x8(_mm512_castps256_ps512(r[j]), r[j + 4], 1);
            transpose(z);
            for (int k = 0; k < 4; ++k) {
                _mm256_mask_storeu_ps(p[k] + i, in, _mm512_castps512_ps256(z[k]));
                _mm256_mask_storeu_ps(p[k + 4] + i, in, _mm512_extractf32x8_ps(z[k], 1));
            }
        }
    }
    if constexpr (Last) {
        // The last day's strengths, lane by lane as the built-in makes them.
        alignas(64) double U[LANES], D[LANES];
        _mm512_store_pd(U, lanes.U);
        _mm512_store_pd(D, lanes.D);
        for (int k = 0; k < LANES; ++k)
            if (want[k] == N - 1) p[k][N - 1] = strength(U[k], D[k]);
    }
}

KEL_AVX512 uint32_t rsi_lanes_avx512(LaneCall& call)
{
    const int32_t N = call.N, n = call.n, count = call.count;
    if (n < 2 || N < n || N < 2 || count < 1 || count > LANES) return 0;
    // With last_only, the day each lane wants (the lanes past `count`, N - 1).
    int32_t want[LANES];
    for (int k = 0; k < LANES; ++k) {
        want[k] = k < count ? call.wanted(k) : N - 1;
        if (call.last_only && k < count && !call.wants_in_call(k)) return 0;
    }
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
        float G = 0, L = 0;
        rsi_seed_sums(c[k], n, G, L);
        U0[k] = store(LD(G) * inv);
        D0[k] = store(LD(L) * inv);
        before[k] = c[k][n - 1];
        if (call.last_only) {
            // A day wanted before the first strength's day, or on it.
            if (want[k] < N - 1 && want[k] <= n - 1) p[k][want[k]] = want[k] < n - 1 ? 0.0f : strength(U0[k], D0[k]);
            continue;
        }
        std::fill(p[k], p[k] + n - 1, 0.0f);
        p[k][n - 1] = strength(U0[k], D0[k]);
    }
    const Wilder w(n);
    const bool leaves = w.leaves_above < 0x7fffff;
    if (call.last_only)
        (leaves ? rsi_days<true, true> : rsi_days<false, true>)(w, c, p, N, n, U0, D0, before, want);
    else
        (leaves ? rsi_days<true, false> : rsi_days<false, false>)(w, c, p, N, n, U0, D0, before, want);
    return count == LANES ? 0xffu : (1u << count) - 1;
}

}  // namespace

void rsi_lane_kernels(LaneKernels& k)
{
    k.rsi = rsi_lanes_avx512;
}

#else

void rsi_lane_kernels(LaneKernels&) {}

#endif

}  // namespace indicators
