// What the lane kernels share, written once on Highway and compiled for
// each target that lanes.cpp dispatches to: eight lanes' floats in one
// vector of eight, their doubles in as many vectors as the target needs
// (one of eight with AVX-512, two of four with AVX2), the turn of eight
// lanes' eight days, the test for a double that rounds to its float
// without a second look, and a call's lanes and wanted elements.  Included
// once per target (foreach_target.h).
#if defined(KEL_INDICATORS_LANES_HWY_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KEL_INDICATORS_LANES_HWY_H_
#undef KEL_INDICATORS_LANES_HWY_H_
#else
#define KEL_INDICATORS_LANES_HWY_H_
#endif

#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "indicators/indicators.h"
#include "fast/lanes.h"

HWY_BEFORE_NAMESPACE();
namespace indicators {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Eight lanes need a float vector of eight: targets narrower than 256 bits
// have no kernels (lanes.cpp leaves their table empty).
#define KEL_LANES_FIT (HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128 && HWY_MAX_BYTES >= 32)
#if KEL_LANES_FIT

using DF = hn::FixedTag<float, LANES>;     // one day of every lane
using VF = hn::Vec<DF>;
using DD = hn::CappedTag<double, LANES>;   // the doubles of some lanes
using VD = hn::Vec<DD>;
using DH = hn::Rebind<float, DD>;          // their floats
using DI = hn::RebindToSigned<DD>;
using VI = hn::Vec<DI>;
constexpr size_t PARTS = LANES / hn::MaxLanes(DD());

// One double of every lane.
struct Wide {
    VD v[PARTS];
};

#define KEL_WIDE_OP(op, fn)                                                 \
    HWY_INLINE Wide operator op(const Wide& a, const Wide& b)               \
    {                                                                       \
        Wide r;                                                             \
        for (size_t j = 0; j < PARTS; ++j) r.v[j] = hn::fn(a.v[j], b.v[j]); \
        return r;                                                           \
    }
KEL_WIDE_OP(+, Add)
KEL_WIDE_OP(-, Sub)
KEL_WIDE_OP(*, Mul)
KEL_WIDE_OP(/, Div)
#undef KEL_WIDE_OP

HWY_INLINE Wide wide_of(double x)
{
    Wide r;
    for (size_t j = 0; j < PARTS; ++j) r.v[j] = hn::Set(DD(), x);
    return r;
}

// The floats of every lane widened to doubles (exact) and back (rounded
// to nearest, as a conversion of one double).  Templates, so that only the
// target's form of each is compiled.
template <class V>
HWY_INLINE Wide wide(V x)
{
    Wide r;
    if constexpr (PARTS == 1) {
        r.v[0] = hn::PromoteTo(DD(), x);
    } else {
        static_assert(sizeof(V) > 0 && PARTS == 2);
        r.v[0] = hn::PromoteTo(DD(), hn::LowerHalf(x));
        r.v[PARTS - 1] = hn::PromoteTo(DD(), hn::UpperHalf(DH(), x));
    }
    return r;
}

template <class W>
HWY_INLINE VF narrow(const W& x)
{
    if constexpr (PARTS == 1) {
        return hn::DemoteTo(DF(), x.v[0]);
    } else {
        return hn::Combine(DF(), hn::DemoteTo(DH(), x.v[PARTS - 1]), hn::DemoteTo(DH(), x.v[0]));
    }
}

HWY_INLINE void store_wide(const Wide& x, double* to)   // to: LANES doubles
{
    for (size_t j = 0; j < PARTS; ++j) hn::StoreU(x.v[j], DD(), to + j * hn::MaxLanes(DD()));
}

HWY_INLINE Wide load_wide(const double* from)
{
    Wide r;
    for (size_t j = 0; j < PARTS; ++j) r.v[j] = hn::LoadU(DD(), from + j * hn::MaxLanes(DD()));
    return r;
}

// float_precision of every lane: half a float unit added to the bits and
// the 29 bits below it cleared.
HWY_INLINE Wide kept_floats(const Wide& s)
{
    Wide r;
    const DI di;
    for (size_t j = 0; j < PARTS; ++j) {
        const VI bits = hn::Add(hn::BitCast(di, s.v[j]), hn::Set(di, int64_t(1) << 28));
        r.v[j] = hn::BitCast(DD(), hn::And(bits, hn::Set(di, ~((int64_t(1) << 29) - 1))));
    }
    return r;
}

// Whether every lane of some values is clear of float midpoints, as
// both_clear tests it (indicators.h): each 32-bit word masked, moved and
// compared with its bound, so that a lane is clear when its low word is
// above its bound and its high word is not.  The values' tests are
// gathered and looked at once.
class ClearTest {
public:
    HWY_INLINE ClearTest()
    {
        for (size_t j = 0; j < PARTS; ++j) ok_[j] = hn::Eq(hn::Zero(DW()), hn::Zero(DW()));
    }

    HWY_INLINE void add(const Wide& s)
    {
        using namespace clear_words;
        const auto keep = pair(high, low), shift = pair(word_shift, below_shift), bound = pair(word_bound, below_bound);
        const auto clear = pair(0, -1);
        for (size_t j = 0; j < PARTS; ++j) {
            const auto key = hn::Add(hn::And(hn::BitCast(DW(), s.v[j]), keep), shift);
            ok_[j] = hn::And(ok_[j], hn::Eq(hn::VecFromMask(DW(), hn::Gt(key, bound)), clear));
        }
    }

    HWY_INLINE bool all() const
    {
        bool all = true;
        for (size_t j = 0; j < PARTS; ++j) all &= hn::AllTrue(DW(), ok_[j]);
        return all;
    }

private:
    using DW = hn::Repartition<int32_t, DD>;
    static HWY_INLINE hn::Vec<DW> pair(int32_t high_word, int32_t low_word)
    {
        return hn::BitCast(DW(), hn::Set(DI(), int64_t(uint64_t(uint32_t(high_word)) << 32 | uint32_t(low_word))));
    }
    hn::Mask<DW> ok_[PARTS];
};

HWY_INLINE bool all_clear(const Wide& s)
{
    ClearTest t;
    t.add(s);
    return t.all();
}

// Lane by lane, in_normal_floats and !near_float_midpoint (indicators.h)
// of the doubles whose bits are `bits`.
struct Midpoints {
    hn::Mask<DI> normal, far;
};
HWY_INLINE Midpoints midpoints_of(VI bits)
{
    const DI di;
    const VI exponent = hn::And(hn::ShiftRight<52>(bits), hn::Set(di, 0x7ff));
    const VI below = hn::And(bits, hn::Set(di, (int64_t(1) << 29) - 1));
    return {hn::And(hn::Gt(exponent, hn::Set(di, 1023 - 127)), hn::Lt(exponent, hn::Set(di, 1023 + 127))),
            hn::Or(hn::Lt(below, hn::Set(di, (int64_t(1) << 28) - 64)), hn::Gt(below, hn::Set(di, (int64_t(1) << 28) + 64)))};
}

// Whether some lane of s is neither clear of float midpoints nor +-0
// (whose float kept_floats gives too): the same test lane by lane.
HWY_INLINE bool any_doubtful(const Wide& s)
{
    const DI di;
    bool any = false;
    for (size_t j = 0; j < PARTS; ++j) {
        const VI bits = hn::BitCast(di, s.v[j]);
        const Midpoints m = midpoints_of(bits);
        const auto zero = hn::Eq(hn::And(bits, hn::Set(di, INT64_MAX)), hn::Zero(di));
        any |= !hn::AllTrue(di, hn::Or(hn::And(m.normal, m.far), zero));
    }
    return any;
}

// Rows r[k] (eight days of lane k) become columns: r[j] holds day j of
// every lane (and the other way round), in registers: pairs of lanes
// interleaved within each 128-bit half, then pairs of pairs, then the
// halves put together.
HWY_INLINE void transpose8(VF r[8])
{
    const DF df;
    const hn::Repartition<uint64_t, DF> d64;
    auto lo = [&](VF a, VF b) { return hn::BitCast(df, hn::InterleaveLower(d64, hn::BitCast(d64, a), hn::BitCast(d64, b))); };
    auto hi = [&](VF a, VF b) { return hn::BitCast(df, hn::InterleaveUpper(d64, hn::BitCast(d64, a), hn::BitCast(d64, b))); };
    const VF t0 = hn::InterleaveLower(df, r[0], r[1]), t1 = hn::InterleaveUpper(df, r[0], r[1]);
    const VF t2 = hn::InterleaveLower(df, r[2], r[3]), t3 = hn::InterleaveUpper(df, r[2], r[3]);
    const VF t4 = hn::InterleaveLower(df, r[4], r[5]), t5 = hn::InterleaveUpper(df, r[4], r[5]);
    const VF t6 = hn::InterleaveLower(df, r[6], r[7]), t7 = hn::InterleaveUpper(df, r[6], r[7]);
    const VF u0 = lo(t0, t2), u1 = hi(t0, t2), u2 = lo(t1, t3), u3 = hi(t1, t3);
    const VF u4 = lo(t4, t6), u5 = hi(t4, t6), u6 = lo(t5, t7), u7 = hi(t5, t7);
    r[0] = hn::ConcatLowerLower(df, u4, u0);
    r[1] = hn::ConcatLowerLower(df, u5, u1);
    r[2] = hn::ConcatLowerLower(df, u6, u2);
    r[3] = hn::ConcatLowerLower(df, u7, u3);
    r[4] = hn::ConcatUpperUpper(df, u4, u0);
    r[5] = hn::ConcatUpperUpper(df, u5, u1);
    r[6] = hn::ConcatUpperUpper(df, u6, u2);
    r[7] = hn::ConcatUpperUpper(df, u7, u3);
}

// r[j] := element at + j of every lane, for j < part (the others 0).
HWY_INLINE void load_days(const float* const* in, int32_t at, VF r[8], int32_t part = 8)
{
    const auto m = hn::FirstN(DF(), size_t(part));
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) r[k] = part == 8 ? hn::LoadU(DF(), in[k] + at) : hn::MaskedLoad(m, DF(), in[k] + at);
    transpose8(r);
}

// Element at + j of every lane := r[j], for j < part.
HWY_INLINE void store_days(float* const* out, int32_t at, VF r[8], int32_t part = 8)
{
    transpose8(r);
    const auto m = hn::FirstN(DF(), size_t(part));
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        if (part == 8) hn::StoreU(r[k], DF(), out[k] + at);
        else hn::BlendedStore(r[k], m, DF(), out[k] + at);
    }
}

// Where the lanes past `count` write, kept from call to call.
struct LanesScratch {
    std::vector<float> unread;
};
inline LanesScratch lanes_scratch;

// The lanes of a call: its inputs and outputs, the lanes past `count`
// reading lane 0's inputs and writing where nothing reads.
struct Lanes {
    int32_t count, N;
    uint32_t live;   // the lanes in use
    const float* in[LANES];
    float* out[LANES];
    float* out1[LANES];

    Lanes(const LaneCall& call, const float* const* inputs) : count(call.count), N(call.N), live((1u << call.count) - 1)
    {
        float* unread = room(lanes_scratch.unread, N);
        for (int k = 0; k < LANES; ++k) {
            in[k] = inputs[k < count ? k : 0];
            out[k] = k < count ? call.p[k] : unread;
            out1[k] = k < count && call.p1[k] ? call.p1[k] : unread;
        }
    }

    // Element i of every lane.
    VF day(int32_t i) const
    {
        HWY_ALIGN float x[LANES];
        for (int k = 0; k < LANES; ++k) x[k] = in[k][i];
        return hn::Load(DF(), x);
    }

    // Elements [from, to) of every live lane's output := 0.
    void zero(float* const* to_, int32_t from, int32_t to) const
    {
        for (int k = 0; k < count; ++k) std::fill(to_[k] + from, to_[k] + std::min(to, N), 0.0f);
    }
};

// With last_only, the lanes that want an element before N - 1 (and past
// the zeros before a kernel's first result), by day, for over_days.
struct Wanted {
    int32_t day[LANES + 1];   // ascending, INT32_MAX past the last
    float* to[LANES];         // where each one's value goes
    int lane[LANES];
    int next = 0;             // the first not yet stored

    // The wanted days in [at, end), end <= at + 8: their lanes of
    // o[day - at].
    HWY_INLINE void store(int32_t at, int32_t end, const VF o[8])
    {
        for (; day[next] < end; ++next) {
            HWY_ALIGN float value[LANES];
            hn::Store(o[day[next] - at], DF(), value);
            *to[next] = value[lane[next]];
        }
    }
};

// last_only's wanted elements: lane k's element last[k] (N - 1 where it is
// 0).  Those before `shown_from` (where the kernel's result is 0) are
// written here, those past it and before N - 1 go into `want`; the bits of
// the lanes that want element N - 1 past it are returned, for
// store_values.
inline uint32_t values_before(const LaneCall& call, int32_t shown_from, Wanted& want)
{
    uint32_t last = 0;
    int m = 0;
    for (int k = 0; k < call.count; ++k) {
        const int32_t w = call.wanted(k);
        if (w < shown_from) {
            call.p[k][w] = 0.0f;
        } else if (w == call.N - 1) {
            last |= 1u << k;
        } else {
            int at = m++;
            for (; at > 0 && want.day[at - 1] > w; --at) {
                want.day[at] = want.day[at - 1];
                want.to[at] = want.to[at - 1];
                want.lane[at] = want.lane[at - 1];
            }
            want.day[at] = w;
            want.to[at] = call.p[k] + w;
            want.lane[at] = k;
        }
    }
    want.day[m] = INT32_MAX;
    return last;
}

// last_only's result: element N - 1 of each lane in `done` := its lane of v.
inline void store_values(const LaneCall& call, uint32_t done, VF v)
{
    HWY_ALIGN float value[LANES];
    hn::Store(v, DF(), value);
    for (int k = 0; k < call.count; ++k)
        if (done >> k & 1) call.p[k][call.N - 1] = value[k];
}

// The call's lanes and lengths are in range, and in last_only every lane's
// wanted element.
inline bool usable(const LaneCall& call)
{
    if (call.count < 1 || call.count > LANES || call.N < 1) return false;
    for (int k = 0; k < call.count && call.last_only; ++k)
        if (!call.wants_in_call(k)) return false;
    return true;
}

#endif  // KEL_LANES_FIT

// Each family's lane kernels on this target, set into the table (lanes.cpp
// calls these; they set nothing where the lanes do not fit).
void averages_lane_kernels(LaneKernels& k);   // mov_simple, mov_exponential, macd (lanes_averages.cpp)
void rsi_lane_kernels(LaneKernels& k);        // rsi (lanes_rsi.cpp)

}  // namespace HWY_NAMESPACE
}  // namespace indicators
HWY_AFTER_NAMESPACE();

#endif  // the per-target guard
