// The steps of the directional movement family that its lane kernel
// (lanes_dirmove.cpp) shares with the built-ins: the smoothings' constants
// and the index of the smoothed values, as the built-ins compute them.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

namespace indicators {

// The two smoothings of the family keep their values as floats in doubles.
// A step's double x stands for the long double expression as written when
// no float midpoint lies near x (rounds_as_written).  Near a midpoint M the
// step is settled too, without the long double: when every nonzero term of
// n e (e the exact value: P (n - 1) + n DM for Wilder's, p + (n - 1) S for
// the average) is a multiple of 2^g with 2^g > 2^-29 72 n u (u the float
// unit at x), n (e - M) is a multiple of 2^min(g, log2 u - 1), so e is
// either M or farther than 72 units of the double from it; x is within
// eight of e and 64 of M, so e = M.  The steps as written are then exact:
// M is a dyadic rational, so for Wilder's the odd part of n divides P's
// significand and P / n has at most 24 bits; P - P / n and the sum with DM
// (or p + (n - 1) S) span fewer than 64 bits under the same bounds; the
// division of the average gives M, 25 bits.  The long double value is M
// itself, and the float it rounds to is M rounded to even.  The bounds hold
// when P (S) and a nonzero day's term DM are at least x 2^-D, D = 29 -
// bit_width(72 n), and for the average a nonzero p is a whole number and x
// is below 2^(23 + D).  Elsewhere near a midpoint (and for x outside the
// normal floats) the step takes rounds_as_written's slower test (which
// settles zero and tiny values) or is computed as written.
struct Smoothing {
    int32_t n = 1;
    double keep = 0, share = 1;   // (n - 1) / n, 1 / n
    double least = 0, top = 0;    // 2^-D, 2^(23 + D)
    explicit Smoothing(int32_t periods) : n(periods), keep(double(n - 1) / n), share(1.0 / n)
    {
        int D = 29 - std::bit_width(uint32_t(72 * n));
        least = std::ldexp(1.0, -D);
        top = std::ldexp(1.0, 23 + D);
    }
};

// dx's element from the smoothed movement P, M and range T (floats kept in
// double) as the built-ins compute it: the table's entry when the doubles
// settle both percentages, otherwise as written.
float dirmove_index(double P, double M, double T);

// The table of the index of every pair of whole percentages a, b below
// dirmove_index_side, at a * dirmove_index_side + b, as written.
constexpr int dirmove_index_side = 128;
const float* dirmove_index_table();

// The index of the whole percentages a[k] and b[k] (below 128) of eight
// lanes into out[k], as the lane kernel computes it without the table; false
// where this processor has no lane kernel.
bool dirmove_lane_index(const float a[8], const float b[8], float out[8]);

// One step of Wilder's smoothing of V[k] with the day's term D[k] (or, with
// `average`, of the average index V[k] with the day's index D[k]) for n >= 1
// in each of eight lanes, as the lane kernel takes it; false where this
// processor has no lane kernel.
bool dirmove_lane_step(bool average, const float V[8], const float D[8], int32_t n, float out[8]);

}  // namespace indicators
