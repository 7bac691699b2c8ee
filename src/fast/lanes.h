// Several securities' indicator series computed together, one security in
// each lane of the vector registers.  A kernel's loop carries a recurrence
// (each stored average rounded to float before the next step), so one
// security alone waits on that chain; eight securities in the lanes of one
// register wait on it once for all of them.
//
// A lane kernel gives every lane exactly the bits the built-in gives over
// that lane's quotes: every element of p (and of p1, for macd), from which
// the value (element N - 1) follows.  Every lane is computed over the same
// N elements; a security with fewer quotes has its inputs padded by the
// caller, and since these built-ins are prefix-stable for the lengths the
// caller passes (see the prefix evaluation's table), its first elements are
// what the built-in gives over its own length.
//
// A kernel may leave a lane undone (its bit clear in the result) where its
// shortcuts do not hold for that lane's data; the caller then computes that
// lane with the built-in itself.  Lanes are computed with the caller's
// floating-point environment, which holds the traps.
#pragma once
#include <cstdint>

namespace indicators {

constexpr int LANES = 8;

struct LaneCall {
    int32_t count = 0;   // lanes in use, 1 to LANES
    int32_t N = 0;       // elements computed in every lane, at least 2
    int16_t n = 0;       // the period (mov, rsi, cci, adx); macd takes none
    // Inputs, N elements each: `a` is the averaged array (mov) or the
    // closes (rsi, macd); h, l, c are highs, lows and closes (cci, adx).
    const float* a[LANES] = {};
    const float* h[LANES] = {};
    const float* l[LANES] = {};
    const float* c[LANES] = {};
    // Results, N elements each, not aliasing any input: p, and p1 for macd.
    float* p[LANES] = {};
    float* p1[LANES] = {};
    // Only each lane's value is wanted: a kernel may write element N - 1 of
    // p alone (and nothing of p1), and leave out what only the other
    // elements need; the value stays the built-in's to the bit.
    bool last_only = false;
    // With last_only, the element lane k wants instead of N - 1 (0 stands
    // for N - 1): a shorter security's last, its inputs padded to N.  A
    // kernel writes p[k][last[k]] alone (the lane's result there is the
    // built-in's over last[k] + 1 quotes, the call being prefix-stable);
    // a wanted element outside the call leaves the lane undone.
    int32_t last[LANES] = {};

    // The element lane k wants with last_only, and whether it is one of the
    // call's.
    int32_t wanted(int k) const { return last[k] != 0 ? last[k] : N - 1; }
    bool wants_in_call(int k) const { return last[k] >= 0 && last[k] < N; }
    // Set by the kernel: the greatest span the built-in passes to
    // raise_look_back (INT32_MIN for none); the same for every lane.
    int32_t look_back = INT32_MIN;
};

// The bits of the lanes done.  nullptr where the processor or the build
// has no lane kernel for the built-in.
using LaneKernel = uint32_t (*)(LaneCall& call);

struct LaneKernels {
    LaneKernel mov_simple = nullptr;        // mov(a, n, 'S')
    LaneKernel mov_exponential = nullptr;   // mov(a, n, 'E')
    LaneKernel macd = nullptr;              // macd()
    LaneKernel rsi = nullptr;               // rsi(n)
    LaneKernel cci = nullptr;               // cci(n)
    LaneKernel adx = nullptr;               // adx(n)
};

// The kernels calls use: at first those of the best target this processor
// runs (lane_kernels_on("")); the engine's options may put another
// target's there, and tests replace them.
LaneKernels& lane_kernels();

// The kernels of the target named ("avx512", "avx2", in any case; "" for
// the best this processor runs); none where the processor lacks the
// target or the build has no such target.
LaneKernels lane_kernels_on(const char* target);

}  // namespace indicators
