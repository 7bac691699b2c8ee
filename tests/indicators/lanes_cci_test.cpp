// cci's lane kernel against the built-in called through the run state, bit
// for bit: every element of every done lane's p, the look-back, which lanes
// are done, and nothing written past N; and the same calls for each lane's
// value only, element N - 1 and nothing else of p, or each lane wanting an
// element of its own (a shorter security's last, its inputs padded to N),
// that element alone and the built-in's over that many quotes.  The lanes of one call
// hold different series (and different slices of them), so that a lane's
// step taken from its neighbour shows.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cfenv>
#include <string>

#include "common/processor.h"
#include "indicator_fixture.h"
#include "indicators/indicators.h"
#include "fast/lanes.h"
#include "pml/datasource.h"
#include "series_fixture.h"

namespace {

using namespace kernel_series;
using indicators::LANES;
using indicators::LaneCall;

// Elements from..from + N - 1 of s.
Series slice(const Series& s, int from, int N)
{
    auto cut = [&](const Vec& a) { return Vec(a.begin() + from, a.begin() + from + N); };
    return {s.what + " from " + std::to_string(from), cut(s.h), cut(s.l), cut(s.c)};
}

// The kernel leaves a lane undone only where an input reaches 2^100 in
// magnitude (NaN and the infinities included).
bool reaches_2_100(const Series& s)
{
    for (const Vec* a : {&s.h, &s.l, &s.c})
        for (float x : *a)
            if ((std::bit_cast<uint32_t>(x) & 0x7fffffffu) >= 0x71800000u) return true;
    return false;
}

// The elements the lanes of a call want in turn, for N elements and the
// period n: 0 (standing for N - 1), the one before, one far earlier, the
// last 0 and the first index, one in the first block past them, a block's
// first and last day, the first day the total is complete; each kept from
// n - 1 to N - 1.
constexpr int wanted_kinds = 9;
int32_t wanted_day(int kind, int32_t N, int16_t n)
{
    const int32_t block = N / 2 / 8 * 8;
    const int32_t days[wanted_kinds] = {0, N - 2, N / 3, 2 * n - 3, 2 * n - 2, 2 * n + 1, block, block + 7, n - 1};
    return days[kind] == 0 ? 0 : std::clamp(days[kind], int32_t(n - 1), N - 1);
}

class LanesCciTest : public IndicatorTest {
protected:
    void SetUp() override
    {
        IndicatorTest::SetUp();
        kernel_ = indicators::lane_kernels().cci;
        if (!kernel_) GTEST_SKIP() << "no cci lane kernel: " << NO_AVX512;
    }

    struct Builtin {
        Vec p;
        int32_t look_back;
    };

    // The built-in over all of s: its p and the greatest span it raised the
    // look-back to (INT32_MIN for none).
    Builtin builtin(const Series& s, int16_t n)
    {
        quotes(s.c, s.h, s.l);
        run.look_back = INT16_MIN;
        indicators::cci(n);
        return {result(), run.look_back == INT16_MIN ? INT32_MIN : int32_t(run.look_back)};
    }

    // One lane call over `lanes` (each of the same length N), every lane's
    // result filled with sentinels first (and past N); returns the mask.
    // With `last`, each lane's element call.last[k] for the values only.
    uint32_t lanes_call(const std::vector<Series>& lanes, int16_t n, std::vector<Vec>& out, int32_t& look_back,
                        bool last_only = false, const std::vector<int32_t>& last = {})
    {
        LaneCall call;
        call.count = int32_t(lanes.size());
        call.N = int32_t(lanes[0].c.size());
        call.n = n;
        call.last_only = last_only;
        std::copy(last.begin(), last.end(), call.last);
        out.assign(lanes.size(), Vec(size_t(call.N) + spare, sentinel));
        for (size_t k = 0; k < lanes.size(); ++k) {
            call.h[k] = lanes[k].h.data();
            call.l[k] = lanes[k].l.data();
            call.c[k] = lanes[k].c.data();
            call.p[k] = out[k].data();
        }
        uint32_t done = kernel_(call);
        look_back = call.look_back;
        return done;
    }

    // The calls check makes: the whole result, the values only at N - 1,
    // and the values only with lane k wanting wanted_day((k + rotation) %
    // wanted_kinds), for three rotations, so that every kind falls to some
    // lane.
    struct Mode {
        bool last_only;
        int rotation;   // -1: every lane wants N - 1
    };
    static constexpr Mode modes[] = {{false, -1}, {true, -1}, {true, 0}, {true, 3}, {true, 6}};

    static std::vector<int32_t> wanted_of(const Mode& m, size_t count, int32_t N, int16_t n)
    {
        std::vector<int32_t> last(count, 0);
        if (m.rotation >= 0)
            for (size_t k = 0; k < count; ++k) last[k] = wanted_day((int(k) + m.rotation) % wanted_kinds, N, n);
        return last;
    }

    // The lanes' results against the built-in's, for the whole result and
    // for the values only: every lane done but those with inputs past
    // 2^100, each done lane's p bit for bit (for the values, its wanted
    // element w alone against the built-in's over w + 1 quotes, every other
    // element left as it was), the look-back, the sentinels past N.
    void check(const std::vector<Series>& lanes, int16_t n)
    {
        const size_t N = lanes[0].c.size();
        for (const Mode& m : modes) {
            SCOPED_TRACE(!m.last_only ? "whole result" : "values only, rotation " + std::to_string(m.rotation));
            const std::vector<int32_t> last = wanted_of(m, lanes.size(), int32_t(N), n);
            std::vector<Vec> out;
            int32_t look_back = 0;
            uint32_t done = lanes_call(lanes, n, out, look_back, m.last_only, last);
            for (size_t k = 0; k < lanes.size(); ++k) {
                const size_t w = last[k] != 0 ? size_t(last[k]) : N - 1;
                SCOPED_TRACE("lane " + std::to_string(k) + ": " + lanes[k].what + ", wants " + std::to_string(w));
                bool expect_done = !reaches_2_100(lanes[k]);
                ASSERT_EQ(((done >> k) & 1) != 0, expect_done) << "mask " << done;
                for (size_t i = N; i < out[k].size(); ++i) ASSERT_EQ(out[k][i], sentinel) << "written past N at " << i;
                // For the values only, nothing but a done lane's element w.
                if (m.last_only)
                    for (size_t i = 0; i < N; ++i)
                        if ((i != w || !expect_done) &&
                            std::bit_cast<uint32_t>(out[k][i]) != std::bit_cast<uint32_t>(sentinel)) {
                            ADD_FAILURE() << "p[" << i << "] written for the value only: " << out[k][i];
                            break;
                        }
                if (!expect_done) continue;
                Builtin want = builtin(lanes[k], n);
                EXPECT_EQ(look_back, want.look_back);
                if (m.last_only) {
                    if (w + 1 < N) want = builtin(slice(lanes[k], 0, int(w + 1)), n);
                    EXPECT_EQ(std::bit_cast<uint32_t>(out[k][w]), std::bit_cast<uint32_t>(want.p[w]))
                        << "p[" << w << "] " << out[k][w] << " instead of " << want.p[w];
                    continue;
                }
                for (size_t i = 0; i < N; ++i)
                    if (std::bit_cast<uint32_t>(out[k][i]) != std::bit_cast<uint32_t>(want.p[i])) {
                        ADD_FAILURE() << "p[" << i << "] " << out[k][i] << " instead of " << want.p[i];
                        break;
                    }
            }
            EXPECT_EQ(done >> lanes.size(), 0u) << "a lane past count reported done";
        }
    }

    indicators::LaneKernel kernel_ = nullptr;
};

const int16_t periods[] = {2, 3, 5, 10, 14, 20, 50, 200};

TEST_F(LanesCciTest, KernelSeriesInEveryLane)
{
    const std::vector<Series> all = all_series();
    for (size_t count : {1, 3, 8}) {
        for (size_t first = 0; first < all.size(); ++first) {
            // Lane k: series first + k, from element 7k, all cut to the
            // shortest.
            size_t N = SIZE_MAX;
            for (size_t k = 0; k < count; ++k) N = std::min(N, all[(first + k) % all.size()].c.size() - 7 * k);
            std::vector<Series> lanes;
            for (size_t k = 0; k < count; ++k) lanes.push_back(slice(all[(first + k) % all.size()], int(7 * k), int(N)));
            for (int16_t n : periods) {
                SCOPED_TRACE(std::to_string(count) + " lanes from " + all[first].what + ", cci(" + std::to_string(n) + ")");
                check(lanes, n);
            }
        }
    }
}

// Securities of a real directory, one a lane.
std::vector<Series> real_securities(const std::string& directory, size_t most)
{
    std::vector<Series> out;
    select_data_source(0);
    DirectoryHandle d = data_source.open_directory(directory.c_str());
    if (!d) return out;
    SecurityRecord r;
    while (out.size() < most && data_source.read_security(d, &r)) {
        SecurityHandle s = data_source.open_security(d, &r, r.master_position);
        if (!s) continue;
        data_source.security_info(s, &r);
        const int32_t room = 32767;
        Vec date(room), high(room), low(room), close(room), volume(room), open(room), oi(room);
        QuoteColumns to{date.data(), high.data(), low.data(), close.data(), volume.data(), open.data(), oi.data()};
        int32_t got = read_quote_columns(s, to, room);
        data_source.close_security(s);
        if (got < 250) continue;
        high.resize(size_t(got));
        low.resize(size_t(got));
        close.resize(size_t(got));
        out.push_back({r.symbol, high, low, close});
    }
    data_source.close_directory(d);
    return out;
}

TEST_F(LanesCciTest, RealSecurities)
{
    const std::string directory = std::string(KEL_SHARED_DATA) + "/metastock/m-szalik_metastock-viewer/ASX-MiningA-D";
    std::vector<Series> securities = real_securities(directory, 16);
    if (securities.size() < LANES) GTEST_SKIP() << "no real securities in " << directory;
    for (size_t from : {size_t(0), size_t(LANES)}) {
        for (size_t count : {3, 8}) {
            if (from + count > securities.size()) continue;
            size_t N = SIZE_MAX;
            for (size_t k = 0; k < count; ++k) N = std::min(N, securities[from + k].c.size());
            std::vector<Series> lanes;
            for (size_t k = 0; k < count; ++k) lanes.push_back(slice(securities[from + k], 0, int(N)));
            for (int16_t n : {5, 14, 20, 50, 200}) {
                SCOPED_TRACE(std::to_string(count) + " securities from " + lanes[0].what + ", cci(" + std::to_string(n) +
                             ")");
                check(lanes, n);
            }
        }
    }
}

// Constant prices: every deviation 0, so every index is 0 through the step
// as written (md = 0), and whole totals in some lanes, not in others.
TEST_F(LanesCciTest, ConstantPrices)
{
    const float levels[] = {0, 1, 0.01f, 12.5f, 30.37f, 1e6f, 3e-20f, 16777215.0f};
    for (int16_t n : {2, 3, 20}) {
        std::vector<Series> lanes;
        for (float level : levels)
            lanes.push_back({"constant " + std::to_string(level), Vec(90, level), Vec(90, level), Vec(90, level)});
        SCOPED_TRACE("cci(" + std::to_string(n) + ")");
        check(lanes, n);
    }
}

// N from the period on: the zeros before the first index, the first index
// alone, the first steps that subtract a deviation, a last block of eight
// days cut short.
TEST_F(LanesCciTest, ShortLengths)
{
    struct Case {
        int16_t n;
        int N;
    };
    const Case cases[] = {{2, 2},   {2, 3},   {2, 4},   {3, 3},   {3, 5},   {5, 5},    {5, 8},    {5, 9},
                          {5, 10},  {5, 17},  {14, 14}, {14, 26}, {14, 27}, {20, 20},  {20, 21},  {20, 38},
                          {20, 39}, {20, 40}, {50, 99}, {50, 100}, {200, 200}, {200, 398}, {200, 401}};
    const std::vector<Series> all = all_series();
    for (const Case& t : cases) {
        std::vector<Series> lanes;
        for (int k = 0; k < LANES; ++k) lanes.push_back(slice(all[1 + size_t(k) % 2 * 9 + size_t(k) / 2], 100 * k, t.N));
        SCOPED_TRACE("N " + std::to_string(t.N) + ", cci(" + std::to_string(t.n) + ")");
        check(lanes, t.n);
    }
}

// A negative typical price of parts far apart in size (their exact sum
// needs more bits than a double holds), then two small positive ones: with
// n = 2 the total less the price leaving the window cancels to about the
// float rounding of that price, far below it, where the double that stands
// for the price (a unit off the exact sum) decides the float.  Only prices
// of one sign may stand as their doubles.
TEST_F(LanesCciTest, CancellingTotals)
{
    std::vector<Series> lanes;
    for (uint32_t seed = 1; seed <= LANES; ++seed) {
        Lcg r{seed};
        Series s{"cancelling, seed " + std::to_string(seed), Vec(900), Vec(900), Vec(900)};
        for (int i = 0; i < 900; ++i) {
            if (i % 3 == 0) {
                s.h[i] = -(1 + std::floor(r.next() * 1000) * 0x1p-23f);
                s.l[i] = -r.next() * 0x1p-30f;
                s.c[i] = -r.next() * 0x1p-60f;
            } else {
                s.h[i] = s.l[i] = s.c[i] = r.next() * 1e-12f;
            }
        }
        lanes.push_back(s);
    }
    for (int16_t n : {2, 3, 4}) {
        SCOPED_TRACE("cci(" + std::to_string(n) + ")");
        check(lanes, n);
    }
}

// Typical prices a hair above a float midpoint: h + l is three times the
// midpoint and c = 2^-56 is below the double's reach, so that the double
// of the typical price is the midpoint itself while the exact one rounds
// up.  Three times that double is the double sum, but the sum itself is
// not exact: the price must be taken as written.
TEST_F(LanesCciTest, TypicalPricesPastMidpoints)
{
    std::vector<Series> lanes;
    for (uint32_t seed = 1; seed <= LANES; ++seed) {
        Lcg r{seed};
        Series s{"past midpoints, seed " + std::to_string(seed), Vec(300), Vec(300), Vec(300)};
        for (int i = 0; i < 300; ++i) {
            double even = 1 + 2 * std::floor(r.next() * 4000000) * 0x1p-23;   // a float with an even last bit
            double three = 3 * (even + 0x1p-24);
            s.h[i] = static_cast<float>(three);
            s.l[i] = static_cast<float>(three - s.h[i]);
            s.c[i] = 0x1p-56f;
        }
        lanes.push_back(s);
    }
    for (int16_t n : {2, 5, 20}) {
        SCOPED_TRACE("cci(" + std::to_string(n) + ")");
        check(lanes, n);
    }
}

// Indices at the bottom of the floats: a huge typical price every n + 1
// days keeps the mean deviation near 2^97 while the window, once it has
// left, holds only small prices, so that their indices are about 2^-133 to
// 2^-118: subnormal floats, 2^-126 itself and the first normal binade.
// Only an index whose float is normal and above 2^-126 may stand as its
// double; the others are taken as written.
TEST_F(LanesCciTest, IndicesNearTheLeastNormalFloat)
{
    for (int16_t n : {2, 3, 5}) {
        SCOPED_TRACE("cci(" + std::to_string(n) + ")");
        std::vector<Series> lanes;
        for (uint32_t seed = 1; seed <= LANES; ++seed) {
            Lcg r{seed};
            Series s{"tiny indices, seed " + std::to_string(seed), Vec(1200), Vec(1200), Vec(1200)};
            for (int i = 0; i < 1200; ++i) {
                float x = i % (n + 1) == 0 ? std::ldexp(1 + r.next(), 99) : std::ldexp(1 + r.next(), -45 + int(r.next() * 16));
                s.h[i] = s.l[i] = s.c[i] = x;
            }
            lanes.push_back(s);
        }
        // The built-in's indices reach both sides of 2^-126.
        int subnormal = 0, least_binade = 0;
        for (const Series& s : lanes)
            for (float x : builtin(s, n).p) {
                subnormal += std::fpclassify(x) == FP_SUBNORMAL;
                least_binade += std::fabs(x) >= 0x1p-126f && std::fabs(x) < 0x1p-125f;
            }
        EXPECT_GT(subnormal, 50);
        EXPECT_GT(least_binade, 50);
        check(lanes, n);
    }
}

// A lane with a NaN, an infinity or a price past 2^100 is left undone, the
// lanes beside it done exactly.
TEST_F(LanesCciTest, UnusualLaneLeftUndone)
{
    const Series cents = slice(all_series()[1], 0, 500);
    const float odd[] = {std::nanf(""), INFINITY, -INFINITY, 2e30f, -2e30f};
    for (float x : odd) {
        std::vector<Series> lanes;
        for (int k = 0; k < LANES; ++k) lanes.push_back(slice(cents, 10 * k, 400));
        lanes[3].c[250] = x;
        lanes[5].h[17] = x;
        SCOPED_TRACE(std::to_string(x));
        check(lanes, 20);
    }
}

// Lanes whose inputs reach 2^100 only late in the series, one after the
// other: the source the lanes already given up copy goes too, the last
// block is cut short, every lane goes.  The lanes left undone raise no
// floating-point flag (a zero divisor, an overflow, an invalid operation)
// on the way, and the others stay exact.
TEST_F(LanesCciTest, LanesGivenUpMidway)
{
    const std::vector<Series> all = all_series();
    struct Place {
        int lane, day;
    };
    struct Case {
        const char* what;
        int count;
        std::vector<Place> places;
    };
    const Case cases[] = {
        {"lane 5, then lane 0 that it copies", 8, {{5, 17}, {0, 300}}},
        {"lane 0 with lanes past count copying it", 3, {{0, 100}}},
        {"the first day", 8, {{0, 0}, {7, 0}}},
        {"the last block, cut short", 8, {{2, 401}, {6, 402}}},
        {"every lane but one", 8, {{0, 9}, {1, 50}, {2, 51}, {3, 400}, {4, 99}, {6, 8}, {7, 300}}},
        {"every lane", 8, {{0, 9}, {1, 50}, {2, 51}, {3, 400}, {4, 99}, {5, 7}, {6, 8}, {7, 300}}},
    };
    const float odd[] = {std::nanf(""), -INFINITY, 2e30f};
    for (const Case& t : cases) {
        for (size_t which = 0; which < std::size(odd); ++which) {
            std::vector<Series> lanes;
            for (int k = 0; k < t.count; ++k) lanes.push_back(slice(all[1 + size_t(k) % 3], 10 * k, 403));
            for (size_t p = 0; p < t.places.size(); ++p) {
                Series& s = lanes[size_t(t.places[p].lane)];
                Vec* arrays[] = {&s.h, &s.l, &s.c};
                (*arrays[(p + which) % 3])[size_t(t.places[p].day)] = odd[which];
            }
            SCOPED_TRACE(std::string(t.what) + ", " + std::to_string(odd[which]));
            uint32_t undone = 0;
            for (const Place& p : t.places) undone |= 1u << p.lane;
            for (const Mode& m : modes) {
                std::vector<Vec> out;
                int32_t look_back = 0;
                std::feclearexcept(FE_ALL_EXCEPT);
                uint32_t done = lanes_call(lanes, 20, out, look_back, m.last_only, wanted_of(m, lanes.size(), 403, 20));
                EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID), 0)
                    << "last_only " << m.last_only << ", rotation " << m.rotation;
                EXPECT_EQ(done, ((1u << t.count) - 1) & ~undone) << "last_only " << m.last_only << ", rotation " << m.rotation;
            }
            check(lanes, 20);
        }
    }
}

// Suspended securities, whose quotes do not move (h = l = c, the same
// every day): every deviation 0 and md = 0, whose index the built-in sets
// to 0; and securities suspended midway, whose totals carry the rounding
// of their moving days into the flat ones (deviations and differences of
// 0 over a residue of md, or a total a hair off n times the price).  One
// flat lane among moving ones, every lane flat, lanes that stop moving at
// different days at their last close or at 0; at 0, at tiny prices (the
// least normal float, a subnormal one) and at huge ones (past 2^100 the
// lane is left undone).
TEST_F(LanesCciTest, SuspendedSecurities)
{
    const std::vector<Series> all = all_series();
    const int N = 600;
    const float levels[] = {7.25f, 30.37f, 0, 1e-30f, 0x1p-126f, 1e-40f, 3e20f, 1e31f};
    auto flat = [&](float level) { return Series{"flat at " + std::to_string(level), Vec(N, level), Vec(N, level), Vec(N, level)}; };
    // s from day `from` on at `level`, or at its close of the day before
    // where level is NaN.
    auto suspended = [&](Series s, int from, float level) {
        float at = std::isnan(level) ? s.c[size_t(from) - 1] : level;
        s.what += ", flat from " + std::to_string(from) + " at " + std::to_string(at);
        for (Vec* a : {&s.h, &s.l, &s.c}) std::fill(a->begin() + from, a->end(), at);
        return s;
    };
    auto moving = [&](int k) { return slice(all[1 + size_t(k) % 3], 40 * k, N); };
    for (int16_t n : {2, 3, 14, 20, 50}) {
        for (float level : levels) {
            SCOPED_TRACE("cci(" + std::to_string(n) + "), level " + std::to_string(level));
            std::vector<Series> one_flat, every_lane;
            for (int k = 0; k < LANES; ++k) {
                one_flat.push_back(k == 3 ? flat(level) : moving(k));
                every_lane.push_back(flat(level));
            }
            check(one_flat, n);
            check(every_lane, n);
        }
        for (float level : {NAN, 0.0f, 1e-30f}) {
            SCOPED_TRACE("cci(" + std::to_string(n) + "), suspended midway");
            std::vector<Series> lanes;
            for (int k = 0; k < LANES; ++k) lanes.push_back(suspended(moving(k), 60 + 61 * k, level));
            check(lanes, n);
        }
    }
}

// An index past the floats on a day before the last, in a step whose
// total the shortcut vouches for: a total of the deviations whose rounding
// left -2^-19 once the window emptied, then three tiny prices of which the
// last deviates by 2^-143, then a price whose deviation is exactly 2^-19,
// so that the total falls to -2^-143 when that tiny deviation leaves and
// the index is about -4e39.  The built-in raises the overflow there (a
// script is stopped for it); so must the lane call, for the whole result
// and for the values only, among lanes of prices in cents, so that the call
// is discarded.
TEST_F(LanesCciTest, IndexPastTheFloatsRaisesOverflow)
{
    const float tiny = 0x1p-120f;
    Vec x = {31, 76, 70, 0, 0, 0, 0, tiny, tiny, tiny + 0x1p-142f, 0, 0, 0x1.8p-19f};
    const Series cents = slice(all_series()[1], 0, 300);
    for (int i = 0; i < 40; ++i) x.push_back(cents.c[size_t(i)]);
    const Series odd{"an index past the floats", x, x, x};
    std::feclearexcept(FE_ALL_EXCEPT);
    builtin(odd, 3);
    ASSERT_NE(std::fetestexcept(FE_OVERFLOW), 0) << "the built-in no longer overflows here";
    std::vector<Series> lanes;
    for (int k = 0; k < LANES; ++k) lanes.push_back(k == 5 ? odd : slice(cents, 10 * k, int(x.size())));
    for (const Mode& m : modes) {
        std::vector<Vec> out;
        int32_t look_back = 0;
        std::feclearexcept(FE_ALL_EXCEPT);
        lanes_call(lanes, 3, out, look_back, m.last_only, wanted_of(m, lanes.size(), int32_t(x.size()), 3));
        EXPECT_NE(std::fetestexcept(FE_OVERFLOW), 0) << "last_only " << m.last_only << ", rotation " << m.rotation;
    }
}

// Periods below 1, a count out of range and N below the period are refused
// for every lane, for the whole result and for the values only; so is a
// wanted element outside the N computed, for the values only (a lane past
// count wants nothing).
TEST_F(LanesCciTest, RefusedCalls)
{
    const Series s = slice(all_series()[1], 0, 100);
    struct Case {
        int count, N;
        int16_t n;
        int32_t last = 0;   // lane 2's wanted element
    };
    const Case cases[] = {{8, 100, 0}, {8, 100, -3}, {0, 100, 20}, {9, 100, 20}, {8, 19, 20},
                          {8, 100, 20, 100}, {8, 100, 20, -1}, {3, 100, 20, INT32_MIN}};
    for (const Case& t : cases) {
        for (bool last_only : {false, true}) {
            if (t.last != 0 && !last_only) continue;
            SCOPED_TRACE("count " + std::to_string(t.count) + ", N " + std::to_string(t.N) + ", n " + std::to_string(t.n) +
                         (last_only ? ", values only" : ""));
            Vec out(size_t(t.N) + spare, sentinel);
            LaneCall call;
            call.count = t.count;
            call.N = t.N;
            call.n = t.n;
            call.last_only = last_only;
            call.last[2] = t.last;
            for (int k = 0; k < LANES; ++k) {
                call.h[k] = s.h.data();
                call.l[k] = s.l.data();
                call.c[k] = s.c.data();
                call.p[k] = out.data();
            }
            EXPECT_EQ(kernel_(call), 0u);
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == sentinel; }));
        }
    }
}

}  // namespace
