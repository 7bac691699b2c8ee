// rsi(n) of up to eight securities at once, one in each lane: the gain
// averages in one vector of eight doubles (or two of four), the loss
// averages in another, each a float's value kept in double, and every step
// the built-in's own (averages_steps_inl.h, rsi_steps.h), lane by lane.
//
// A day's step x = A keep + g (g the day's gain or loss over n) is rounded
// to float on the bits where every lane of both averages is clear of float
// midpoints; otherwise each lane clear, 0 or a tie (Wilder::ties: a day
// without change, or one whose terms are bounded; frequent on prices in
// cents) is settled in the vectors, and where one is none of these, each
// lane is settled as the built-in settles it (Wilder::settle: a tie's rule,
// the quick test, or the step as written), in a cold function.  The
// strength U / (U + D) * 100 is the float of its double where every lane's
// is clear (or 0), and otherwise each lane's is the built-in's strength().
//
// The closes come in eight days at a time from each lane, transposed in
// registers so that one register holds a day of every lane (the closes of
// the days before them too, for the changes); the strengths go out the
// same way.  The last, shorter block loads and stores under a mask, so
// nothing past N is read or written.
//
// A call for each lane's value alone (last_only) takes the averages through
// the same steps, eight days whose closes and averages bound every sum
// ahead of their tests (the tests of the normal floats and of the closes'
// bounds made once for the eight, the others gathered and looked at once;
// the days are taken again one by one where a lane was not settled),
// makes no strength before the last day's, and writes element N - 1 alone; a lane that wants an earlier day (a shorter
// security's last, its closes padded) has its block of eight days taken
// with the strengths, and that day's element alone stored.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast/lanes_rsi.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>

#include "fast/lanes_hwy.h"
#include "indicators/rsi_steps.h"

HWY_BEFORE_NAMESPACE();
namespace indicators {
namespace HWY_NAMESPACE {

#if KEL_LANES_FIT
#include "indicators/averages_steps_inl.h"

namespace {

// The averages of every lane from day to day, and their strengths.
struct RsiDays {
    const Wilder& w;
    const float* const* c;   // each lane's closes
    Wide U, D;               // the gain and loss averages

    // The lanes of a day whose sums are not all clear, each as the
    // built-in takes it.
    [[gnu::noinline, gnu::cold]] void settle(const Wide& xU, const Wide& xD, const Wide& gU, const Wide& gD, int32_t i)
    {
        HWY_ALIGN double x[2][LANES], A[2][LANES], g[2][LANES];
        store_wide(xU, x[1]);
        store_wide(xD, x[0]);
        store_wide(U, A[1]);
        store_wide(D, A[0]);
        store_wide(gU, g[1]);
        store_wide(gD, g[0]);
        for (int k = 0; k < LANES; ++k)
            for (int up = 0; up < 2; ++up) x[up][k] = w.settle(x[up][k], A[up][k], g[up][k], c[k], i, up);
        U = load_wide(x[1]);
        D = load_wide(x[0]);
    }

    // What the day's closes c0 and c1 bound in every lane's tie: the least
    // close times 64, and whether both are positive and within 2^28 of
    // each other.
    struct Bounds {
        VD least64[PARTS];
        hn::Mask<DD> near[PARTS];
    };
    static HWY_INLINE Bounds bounds_of(const Wide& c0, const Wide& c1)
    {
        Bounds b;
        for (size_t j = 0; j < PARTS; ++j) {
            const VD least = hn::Min(c0.v[j], c1.v[j]), most = hn::Max(c0.v[j], c1.v[j]);
            b.least64[j] = hn::Mul(least, hn::Set(DD(), 64));
            b.near[j] = hn::And(hn::Gt(least, hn::Zero(DD())), hn::Le(most, hn::Mul(least, hn::Set(DD(), 0x1p28))));
        }
        return b;
    }

    // Whether every lane of some days' steps was settled, gathered.
    struct Settled {
        hn::Mask<DI> ok[PARTS];
        HWY_INLINE Settled()
        {
            for (size_t j = 0; j < PARTS; ++j) ok[j] = hn::Eq(hn::Zero(DI()), hn::Zero(DI()));
        }
        HWY_INLINE bool all() const
        {
            bool all = true;
            for (size_t j = 0; j < PARTS; ++j) all &= hn::AllTrue(DI(), ok[j]);
            return all;
        }
    };

    // The average of x = A keep + g (A the average before the day) in each
    // lane clear of float midpoints, +0 (kept as it is) or a tie as
    // Wilder::ties takes it: a day without change, or one whose average and
    // closes bound the sum's terms (Wilder::tie, lane by lane).  A lane
    // that is none of these clears its bit of `settled`.
    HWY_INLINE Wide settle_in_lanes(const Wide& x, const Wide& g, const Wide& A, const Bounds& b, Settled& settled) const
    {
        const DI di;
        Wide r;
        for (size_t j = 0; j < PARTS; ++j) {
            const VI bits = hn::BitCast(di, x.v[j]);   // x >= 0
            const auto [normal, far] = midpoints_of(bits);
            const auto zero = hn::Eq(bits, hn::Zero(di));
            const auto bounded = hn::And(b.near[j], hn::And(hn::Ge(hn::Mul(A.v[j], hn::Set(DD(), 64)), x.v[j]),
                                                            hn::Ge(b.least64[j], x.v[j])));
            const auto tie = hn::RebindMask(di, hn::Or(hn::Eq(g.v[j], hn::Zero(DD())), bounded));
            const auto clear = hn::Or(hn::And(normal, far), zero);
            settled.ok[j] = hn::And(settled.ok[j], hn::Or(clear, hn::And(normal, tie)));
            r.v[j] = rounded(bits, hn::Not(hn::Or(far, zero)));
        }
        return r;
    }

    // The float of x kept in double: the tie's where `near` (the float
    // under the midpoint, and one unit up where the tie goes up: to the
    // even float, or d's way past leaves_above), to nearest elsewhere.
    HWY_INLINE VD rounded(VI bits, hn::Mask<DI> near) const
    {
        const DI di;
        const VI low = hn::Set(di, (int64_t(1) << 29) - 1), under = hn::AndNot(low, bits);
        VI up = hn::And(under, hn::Set(di, int64_t(1) << 29));
        if (w.leaves_above < 0x7fffff) {
            const VI f = hn::And(hn::ShiftRight<29>(under), hn::Set(di, 0x7fffff));
            up = hn::IfThenElse(hn::Gt(f, hn::Set(di, w.leaves_above)), hn::Set(di, w.away > 0 ? int64_t(1) << 29 : 0), up);
        }
        const VI kept = hn::And(hn::Add(bits, hn::Set(di, int64_t(1) << 28)), hn::Not(low));
        return hn::BitCast(DD(), hn::IfThenElse(near, hn::Add(under, up), kept));
    }

    // A day's changes from the closes of days i - 1 and i: the gain and
    // loss over n and the sums of both averages' steps.
    struct Day {
        Wide c0, c1, gU, gD, xU, xD;
    };
    HWY_INLINE Day day_of(VF before, VF after) const
    {
        Day d;
        d.c0 = wide(before);
        d.c1 = wide(after);
        const Wide change = d.c1 - d.c0, share = wide_of(w.share), keep = wide_of(w.keep);
        for (size_t j = 0; j < PARTS; ++j) {
            d.gU.v[j] = hn::Max(change.v[j], hn::Zero(DD()));
            d.gD.v[j] = hn::Max(hn::Neg(change.v[j]), hn::Zero(DD()));
        }
        d.gU = d.gU * share;
        d.gD = d.gD * share;
        d.xU = wilder_sum(U, keep, d.gU);
        d.xD = wilder_sum(D, keep, d.gD);
        return d;
    }

    // Day i's averages: rounded on the bits where every lane is clear,
    // settled in the lanes where they can be, and otherwise lane by lane.
    HWY_INLINE void step(VF before, VF after, int32_t i)
    {
        const Day d = day_of(before, after);
        ClearTest clear;
        clear.add(d.xU);
        clear.add(d.xD);
        if (clear.all()) [[likely]] {
            U = kept_floats(d.xU);
            D = kept_floats(d.xD);
            return;
        }
        Settled settled;
        const Bounds b = bounds_of(d.c0, d.c1);
        const Wide tU = settle_in_lanes(d.xU, d.gU, U, b, settled), tD = settle_in_lanes(d.xD, d.gD, D, b, settled);
        if (settled.all()) [[likely]] {
            U = tU;
            D = tD;
        } else {
            settle(d.xU, d.xD, d.gU, d.gD, i);
        }
    }

    // Whether eight days (closes before[j], after[j]) keep every lane's
    // sums in the normal floats and their ties bounded by the closes, from
    // the averages before them: all closes at least 2^-60 and at most 2^60
    // and within 2^28 of each other (a change is then 0 or past 2^-98 over
    // n), each average 0 or at least 2^-100 (eight steps keep it 0 or take
    // it past 2^-108), and the greater average and eight
    // changes at most 32 times the least close (so that no sum of the days,
    // each at most the average before it and the day's change, rounded,
    // reaches 64 times the day's least close).
    HWY_INLINE bool bounded_days(const VF before[8], const VF after[8]) const
    {
        VF least = before[0], most = before[0];
        for (int j = 0; j < 8; ++j) {
            least = hn::Min(least, after[j]);
            most = hn::Max(most, after[j]);
        }
        const DF df;
        auto ok = hn::And(hn::Ge(least, hn::Set(df, 0x1p-60f)), hn::Le(most, hn::Set(df, 0x1p60f)));
        ok = hn::And(ok, hn::Le(most, hn::Mul(least, hn::Set(df, 0x1p28f))));
        if (!hn::AllTrue(df, ok)) return false;
        const Wide l = wide(least), reach = wide(most) - l;
        bool all = true;
        for (size_t j = 0; j < PARTS; ++j) {
            const VD far = hn::Add(hn::Max(U.v[j], D.v[j]), hn::Mul(reach.v[j], hn::Set(DD(), 8)));
            auto ok = hn::Le(far, hn::Mul(l.v[j], hn::Set(DD(), 32)));
            for (const VD A : {U.v[j], D.v[j]})
                ok = hn::And(ok, hn::Or(hn::Eq(A, hn::Zero(DD())), hn::Ge(A, hn::Set(DD(), 0x1p-100))));
            all &= hn::AllTrue(DD(), ok);
        }
        return all;
    }

    // settle_in_lanes on such days: every x 0 or normal and every change's tie
    // bounded by its closes, so a lane near a midpoint is a tie where its
    // day has no change or its average bounds it.
    HWY_INLINE Wide settle_bounded(const Wide& x, const Wide& g, const Wide& A, Settled& settled) const
    {
        const DI di;
        Wide r;
        for (size_t j = 0; j < PARTS; ++j) {
            const VI bits = hn::BitCast(di, x.v[j]);
            const VI from = hn::Sub(hn::And(bits, hn::Set(di, (int64_t(1) << 29) - 1)), hn::Set(di, (int64_t(1) << 28) - 64));
            const auto near = hn::And(hn::Gt(from, hn::Set(di, -1)), hn::Lt(from, hn::Set(di, 129)));
            const auto tie = hn::Or(hn::Eq(g.v[j], hn::Zero(DD())), hn::Ge(hn::Mul(A.v[j], hn::Set(DD(), 64)), x.v[j]));
            settled.ok[j] = hn::And(settled.ok[j], hn::Or(hn::Not(near), hn::RebindMask(di, tie)));
            r.v[j] = rounded(bits, near);
        }
        return r;
    }

    HWY_INLINE void step_bounded(VF before, VF after, Settled& settled)
    {
        const Day d = day_of(before, after);
        U = settle_bounded(d.xU, d.gU, U, settled);
        D = settle_bounded(d.xD, d.gD, D, settled);
    }

    [[gnu::noinline, gnu::cold]] VF strengths_as_built() const
    {
        HWY_ALIGN double u[LANES], d[LANES];
        HWY_ALIGN float r[LANES];
        store_wide(U, u);
        store_wide(D, d);
        for (int k = 0; k < LANES; ++k) r[k] = strength(u[k], d[k]);
        return hn::Load(DF(), r);
    }

    // The strengths of the averages: a sum of 0 taken as 2^-1022, so that
    // the strength is 0 (which the built-in gives it).
    HWY_INLINE VF strengths() const
    {
        Wide sum = U + D;
        for (size_t j = 0; j < PARTS; ++j) sum.v[j] = hn::Max(sum.v[j], hn::Set(DD(), 0x1p-1022));
        const Wide x = U / sum * wide_of(100);
        if (!all_clear(x) && any_doubtful(x)) [[unlikely]] return strengths_as_built();
        return narrow(x);
    }
};

// Days from `from` to N, eight at a time, the strengths stored (Shown) or
// only at the days `want` holds.
template <bool Shown>
void rsi_days(const Lanes& lanes, int32_t from, RsiDays& days, Wanted& want)
{
    const int32_t N = lanes.N;
    VF before[8], after[8], o[8];
    int32_t i = from;
    for (; i < N; i += 8) {
        const int32_t part = std::min(8, N - i);
        load_days(lanes.in, i - 1, before, part);
        load_days(lanes.in, i, after, part);
        if (!Shown && want.day[want.next] >= i + part) {
            // Eight days that bound every sum taken ahead of their tests,
            // and again one by one where a lane was not settled.
            const Wide U = days.U, D = days.D;
            RsiDays::Settled settled;
            if (part == 8 && days.bounded_days(before, after)) {
                for (int j = 0; j < 8; ++j) days.step_bounded(before[j], after[j], settled);
                if (settled.all()) [[likely]]
                    continue;
                days.U = U;
                days.D = D;
            }
            for (int j = 0; j < part; ++j) days.step(before[j], after[j], i + j);
            continue;
        }
        for (int j = 0; j < part; ++j) {
            days.step(before[j], after[j], i + j);
            o[j] = days.strengths();
        }
        for (int j = part; j < 8; ++j) o[j] = hn::Zero(DF());
        if (!Shown) want.store(i, i + part, o);
        else store_days(lanes.out, i, o, part);
    }
}

uint32_t rsi_lanes(LaneCall& call)
{
    const int32_t N = call.N, n = call.n;
    if (n < 2 || N < n || N < 2 || !usable(call)) return 0;
    Wanted want;
    // Elements before n - 1 are 0; n - 1 is the first averages' strength.
    const uint32_t last = call.last_only ? values_before(call, n, want) : 0;
    call.look_back = n;
    const Lanes lanes(call, call.a);
    // The first averages, lane by lane as the built-in takes them.
    const LD inv = LD(1) / n;
    HWY_ALIGN double U0[LANES], D0[LANES];
    for (int k = 0; k < LANES; ++k) {
        float G = 0, L = 0;
        rsi_seed_sums(lanes.in[k], n, G, L);
        U0[k] = store(LD(G) * inv);
        D0[k] = store(LD(L) * inv);
    }
    for (int k = 0; k < lanes.count; ++k) {
        if (!call.last_only) {
            std::fill(call.p[k], call.p[k] + n - 1, 0.0f);
            call.p[k][n - 1] = strength(U0[k], D0[k]);
        } else if (call.wanted(k) == n - 1) {
            call.p[k][n - 1] = strength(U0[k], D0[k]);
        }
    }
    const Wilder w(n);
    RsiDays days{w, lanes.in, load_wide(U0), load_wide(D0)};
    if (call.last_only) {
        rsi_days<false>(lanes, n, days, want);
        if (last && N > n) store_values(call, last, days.strengths());
    } else {
        rsi_days<true>(lanes, n, days, want);
    }
    return lanes.live;
}

}  // namespace
#endif  // KEL_LANES_FIT

void rsi_lane_kernels(LaneKernels& k)
{
#if KEL_LANES_FIT
    k.rsi = rsi_lanes;
#else
    (void)k;
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace indicators
HWY_AFTER_NAMESPACE();
