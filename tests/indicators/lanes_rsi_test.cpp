// rsi's lane kernel against the built-in called through the run state, bit
// for bit: every element of p in every lane (and, in a call for each lane's
// value alone, the element each lane wants, N - 1 or earlier, with nothing
// else written), the look-back, the
// lanes reported done and the sentinels past N, with a different series in
// each lane of the same call.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/processor.h"
#include "indicator_fixture.h"
#include "series_fixture.h"
#include "indicators/indicators.h"
#include "fast/lanes.h"
#include "indicators/rsi_steps.h"
#include "pml/datasource.h"

namespace {

using indicators::LANES;
using indicators::LaneCall;
using kernel_series::Vec;

// The screen's 14, short and long periods, and periods whose ties on days
// without change do not all go to the even float: at 30 most leave
// upwards, at 82 some downwards, at 250 most downwards.
const int16_t periods[] = {2, 3, 5, 14, 20, 30, 50, 82, 200, 250};

class LanesRsiTest : public IndicatorTest {
protected:
    void SetUp() override
    {
        IndicatorTest::SetUp();
        if (!indicators::lane_kernels().rsi) GTEST_SKIP() << "no rsi lane kernel: " << NO_LANES;
    }

    // What the built-in writes over the first N closes of c.
    struct Expected {
        Vec p;
        int32_t look_back;
    };
    Expected builtin(const Vec& c, int32_t N, int16_t n)
    {
        quotes(Vec(c.begin(), c.begin() + N));
        run.look_back = INT16_MIN;
        indicators::rsi(n);
        EXPECT_TRUE(tail_untouched());
        return {result(), run.look_back == INT16_MIN ? INT32_MIN : int32_t(run.look_back)};
    }

    // A lane call over the first N elements of each input (one lane each)
    // into `out` (and `out1` as p1), every element the sentinel before;
    // the lanes done.
    // With `last`, lane k wants element last[k] (0 for N - 1).
    static uint32_t lanes(const std::vector<const Vec*>& inputs, int32_t N, int16_t n, bool last_only, LaneCall& call,
                          std::vector<Vec>& out, std::vector<Vec>& out1, const int32_t* last = nullptr)
    {
        const int count = static_cast<int>(inputs.size());
        out.assign(count, Vec(N + spare, sentinel));
        out1.assign(count, Vec(N + spare, sentinel));
        call.count = count;
        call.N = N;
        call.n = n;
        call.last_only = last_only;
        for (int k = 0; k < count; ++k) {
            call.a[k] = inputs[k]->data();
            call.p[k] = out[k].data();
            call.p1[k] = out1[k].data();
            call.last[k] = last ? last[k] : 0;
        }
        return indicators::lane_kernels().rsi(call);
    }

    static uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }
    static bool untouched(const Vec& v)
    {
        return std::all_of(v.begin(), v.end(), [](float x) { return x == sentinel; });
    }

    // The elements a lane may want in a call for values alone, given as
    // LaneCall::last has them (0 for N - 1): N - 1 also as such, days
    // before the first strength's and on it, the first block past it (its
    // first and last day), a block half way (its first and last day), and
    // the day before the last.
    static std::vector<int32_t> wanted_days(int32_t N, int16_t n)
    {
        const int32_t block = n + 8 * ((N - n) / 16);
        std::vector<int32_t> days = {0};
        for (int32_t d : {N - 1, 1, n - 1, int32_t(n), n + 7, N / 2, block, block + 7, N - 2})
            days.push_back(std::clamp<int32_t>(d, 1, N - 1));
        return days;
    }

    // Calls for values alone in which each lane wants another element
    // (every element of wanted_days in every lane, over as many calls as
    // that takes): that element bit for bit the built-in's (`want` the
    // built-in's result over each lane's N closes) and nothing else of p
    // or p1 written.
    void check_wanted(const std::vector<const Vec*>& inputs, int32_t N, int16_t n, const std::vector<Expected>& want)
    {
        const int count = static_cast<int>(inputs.size());
        const std::vector<int32_t> days = wanted_days(N, n);
        for (size_t first = 0; first < days.size(); first += size_t(count)) {
            int32_t last[LANES];
            for (int k = 0; k < count; ++k) last[k] = days[(first + size_t(k)) % days.size()];
            LaneCall call;
            std::vector<Vec> out, out1;
            ASSERT_EQ(lanes(inputs, N, n, true, call, out, out1, last), (1u << count) - 1);
            for (int k = 0; k < count; ++k) {
                const int32_t w = last[k] ? last[k] : N - 1;
                SCOPED_TRACE("last_only, lane " + std::to_string(k) + " wants element " + std::to_string(w));
                EXPECT_EQ(call.look_back, want[k].look_back);
                EXPECT_EQ(bits(out[k][w]), bits(want[k].p[w]))
                    << out[k][w] << " where the built-in gives " << want[k].p[w];
                out[k][w] = sentinel;
                EXPECT_TRUE(untouched(out[k])) << "p written other than at the wanted element";
                EXPECT_TRUE(untouched(out1[k])) << "p1 written";
            }
        }
    }

    // One lane call for every element and one for each lane's value alone,
    // over the first N elements of each input (one lane each), checked
    // against the built-in lane by lane.  The second writes element N - 1
    // of p and nothing else; neither writes p1 nor past N.  Then the calls
    // for values alone where the lanes want other elements.
    void check(const std::vector<const Vec*>& inputs, int32_t N, int16_t n)
    {
        const int count = static_cast<int>(inputs.size());
        LaneCall call, value;
        std::vector<Vec> out, out1, last, last1;
        ASSERT_EQ(lanes(inputs, N, n, false, call, out, out1), (1u << count) - 1);
        ASSERT_EQ(lanes(inputs, N, n, true, value, last, last1), (1u << count) - 1);
        std::vector<Expected> expected;
        for (int k = 0; k < count; ++k) {
            SCOPED_TRACE("lane " + std::to_string(k));
            expected.push_back(builtin(*inputs[k], N, n));
            const Expected& want = expected.back();
            EXPECT_EQ(call.look_back, want.look_back);
            int wrong = 0;
            for (int32_t i = 0; i < N && wrong < 3; ++i)
                if (bits(out[k][i]) != bits(want.p[i])) {
                    ADD_FAILURE() << "element " << i << ": " << out[k][i] << " where the built-in gives " << want.p[i];
                    ++wrong;
                }
            for (int32_t i = N; i < N + spare; ++i) EXPECT_EQ(out[k][i], sentinel) << "written past N at " << i;
            EXPECT_TRUE(untouched(out1[k])) << "p1 written";

            EXPECT_EQ(value.look_back, want.look_back) << "last_only";
            EXPECT_EQ(bits(last[k][N - 1]), bits(want.p[N - 1]))
                << "last_only: " << last[k][N - 1] << " where the built-in gives " << want.p[N - 1];
            last[k][N - 1] = sentinel;
            EXPECT_TRUE(untouched(last[k])) << "last_only: p written other than at N - 1";
            EXPECT_TRUE(untouched(last1[k])) << "last_only: p1 written";
        }
        check_wanted(inputs, N, n, expected);
    }

    // The closes of the shared ASX directory's securities of at least
    // `least` quotes, the first `most` of them in the directory's order;
    // false when the directory is missing.
    static bool asx_closes(size_t most_securities, int32_t least, std::vector<Vec>& closes)
    {
        const std::string dir = KEL_SHARED_DATA "/metastock/m-szalik_metastock-viewer/ASX-MiningA-D";
        struct stat info;
        if (stat(dir.c_str(), &info) != 0) return false;
        select_data_source(0);
        DirectoryHandle d = data_source.open_directory(dir.c_str());
        EXPECT_NE(d, nullptr);
        if (!d) return false;
        SecurityRecord record;
        const int32_t most = 32767;
        Vec date(most), high(most), low(most), close(most), volume(most), open(most), interest(most);
        while (closes.size() < most_securities && data_source.read_security(d, &record) == 1) {
            SecurityHandle s = data_source.open_security(d, &record, record.master_position);
            if (!s) continue;
            data_source.security_info(s, &record);
            QuoteColumns to{date.data(), high.data(), low.data(), close.data(), volume.data(), open.data(), interest.data()};
            int32_t got = read_quote_columns(s, to, most);
            data_source.close_security(s);
            if (got >= least) closes.emplace_back(close.begin(), close.begin() + got);
        }
        data_source.close_directory(d);
        return true;
    }
};

// Every series of the kernel tests in every lane position, with 1, 3 and
// 8 lanes, N the shortest of the call's series.
TEST_F(LanesRsiTest, EverySeriesInEveryLane)
{
    const auto all = kernel_series::all_series();
    const int S = static_cast<int>(all.size());
    for (int count : {1, 3, 8})
        for (int16_t n : periods)
            for (int s = 0; s < S; ++s) {
                std::vector<const Vec*> inputs;
                int32_t N = INT32_MAX;
                std::string names;
                for (int k = 0; k < count; ++k) {
                    const auto& series = all[(s + k) % S];
                    inputs.push_back(&series.c);
                    N = std::min<int32_t>(N, static_cast<int32_t>(series.c.size()));
                    names += series.what + "; ";
                }
                SCOPED_TRACE("rsi(" + std::to_string(n) + "), " + std::to_string(count) + " lanes: " + names);
                check(inputs, N, n);
            }
}

// Short N, from the period on, through every length of the last block of
// eight days and a little past the first full ones; N = 2 for n = 2.
TEST_F(LanesRsiTest, ShortLengths)
{
    const auto all = kernel_series::all_series();
    std::vector<const Vec*> inputs;
    for (int k = 0; k < LANES; ++k) inputs.push_back(&all[(k * 5) % all.size()].c);   // cents, ties and others
    for (int16_t n : {int16_t(2), int16_t(3), int16_t(14), int16_t(20)})
        for (int32_t N = n; N <= n + 25; ++N) {
            SCOPED_TRACE("rsi(" + std::to_string(n) + ") over " + std::to_string(N));
            check(inputs, N, n);
        }
}

// Flat prices (zero, a price in cents, a whole number) give no gain nor
// loss: every strength 0.  A flat start followed by moves is the same case
// in its first days.
TEST_F(LanesRsiTest, ConstantPrices)
{
    std::vector<Vec> series;
    for (float level : {0.0f, 0.35f, 12.5f, 16777215.0f}) series.push_back(Vec(300, level));
    Vec moves(300, 7.25f);
    for (int i = 100; i < 300; ++i) moves[i] = 7.25f + 0.01f * float(i % 9);
    series.push_back(moves);
    std::vector<const Vec*> inputs;
    for (const auto& s : series) inputs.push_back(&s);
    for (int16_t n : {int16_t(2), int16_t(14), int16_t(200)}) {
        SCOPED_TRACE("rsi(" + std::to_string(n) + ")");
        check(inputs, 300, n);
    }
}

// Closes of real securities, eight to a call, and one security's closes
// from eight different starting days.
TEST_F(LanesRsiTest, RealSecurities)
{
    std::vector<Vec> closes;
    if (!asx_closes(16, 400, closes)) GTEST_SKIP() << "no shared data";
    ASSERT_GE(closes.size(), 9u);

    for (int16_t n : periods)
        for (int first : {0, 1}) {
            SCOPED_TRACE("rsi(" + std::to_string(n) + "), securities " + std::to_string(first * 8) + " on");
            std::vector<const Vec*> inputs;
            int32_t N = INT32_MAX;
            for (int k = 0; k < LANES && first * 8 + k < int(closes.size()); ++k) {
                inputs.push_back(&closes[first * 8 + k]);
                N = std::min<int32_t>(N, static_cast<int32_t>(closes[first * 8 + k].size()));
            }
            check(inputs, N, n);
        }

    // The longest security from eight starting days.
    const Vec& longest = *std::max_element(closes.begin(), closes.end(),
                                           [](const Vec& a, const Vec& b) { return a.size() < b.size(); });
    std::vector<Vec> shifted;
    for (int k = 0; k < LANES; ++k) shifted.emplace_back(longest.begin() + 3 * k, longest.end());
    std::vector<const Vec*> inputs;
    for (const auto& s : shifted) inputs.push_back(&s);
    SCOPED_TRACE("one security from eight starting days");
    check(inputs, static_cast<int32_t>(shifted.back().size()), 14);
}

// A day with a gain whose sum lies near a float midpoint without being one,
// while the averages far exceed the closes (after a spike), so that the
// tie's bounds fail: only the step as written rounds it, and here the
// nearest float is not the even one that the tie rule would take.  The
// same for a loss after a fall, on the last day of a block of eight, with
// calls that end on that day: the loss average far exceeds the gain one,
// so that a unit of it shows in the value.
TEST_F(LanesRsiTest, NearMissAfterASpike)
{
    using indicators::LD;
    const int16_t n = 14;
    const indicators::Wilder w(n);
    ASSERT_GE(w.leaves_above, 0x7fffff);   // every tie of 14 goes to the even float
    // The gain (up) or loss average before day t, kept as the built-in keeps it.
    auto average_before = [&](const Vec& c, int t, bool up) {
        float G = 0, L = 0;
        indicators::rsi_seed_sums(c.data(), n, G, L);
        double U = indicators::store(LD(G) / n), D = indicators::store(LD(L) / n);
        for (int i = n; i < t; ++i) {
            double change = double(c[i]) - c[i - 1];
            double gain = std::max(change, 0.0) * w.share, loss = std::max(-change, 0.0) * w.share;
            U = w.settle(U * w.keep + gain, U, gain, c.data(), i, true);
            D = w.settle(D * w.keep + loss, D, loss, c.data(), i, false);
        }
        return up ? U : D;
    };
    // Close t made so that the day's sum lies 12 to 60 units above the
    // first midpoint over the kept average whose float below is even.  For
    // a loss, day t - 1 is a gain (which leaves the loss average as it is)
    // that takes the close up by the move, so that close t, and with it the
    // loss, is fine enough to place the sum.
    auto near_miss = [&](Vec& c, int t, bool up) {
        if (!up) c[t - 1] = c[t - 2] + 1;
        double kept = average_before(c, t, up) * w.keep;
        float f = std::nextafter(static_cast<float>(kept), 0.0f);
        while (std::bit_cast<uint32_t>(f) & 1 || (double(f) + std::nextafter(f, INFINITY)) / 2 <= kept)
            f = std::nextafter(f, INFINITY);
        double m = (double(f) + std::nextafter(f, INFINITY)) / 2;
        double unit = std::ldexp(1.0, std::ilogb(m) - 52);
        double move = (m + 30 * unit - kept) * n;
        if (!up) c[t - 1] = c[t - 2] + static_cast<float>(move);
        float close = static_cast<float>(up ? c[t - 1] + move : c[t - 1] - move);
        double x = kept + std::max(up ? double(close) - c[t - 1] : c[t - 1] - double(close), 0.0) * w.share;
        if (x <= m + 12 * unit || x >= m + 60 * unit) return false;
        c[t] = close;
        return true;
    };
    Vec spike(80);
    for (int i = 0; i < 80; ++i) spike[i] = i % 2 ? 0.0011f : 0.001f;
    spike[20] = 100000.0f;
    bool made = false;
    for (int t = 30; t < 70 && !made; ++t) made = near_miss(spike, t, true);
    ASSERT_TRUE(made);
    const auto all = kernel_series::all_series();
    std::vector<const Vec*> inputs = {&all[0].c, &spike, &all[1].c, &spike};
    check(inputs, 80, n);

    const int days[] = {37, 45, 53, 61};   // the last of a block: n + 8 j + 7
    std::vector<Vec> falls;
    for (int t : days) {
        Vec fall(80);
        for (int i = 0; i < 80; ++i) fall[i] = i < 20 ? 100000.0f : i % 2 ? 0.00011f : 0.0001f;
        ASSERT_TRUE(near_miss(fall, t, false)) << "day " << t;
        falls.push_back(fall);
    }
    inputs = {&spike, &all[2].c};
    for (const Vec& fall : falls) inputs.push_back(&fall);
    check(inputs, 80, n);
    for (int t : days) {
        SCOPED_TRACE("over " + std::to_string(t + 1));
        check(inputs, t + 1, n);
    }
}

// Penny prices as the ASX's are: closes in half cents that move one day in
// `every`, by a half cent, and a suspension (no change at all) of `still`
// days from day `from`; an average left without a gain or a loss for
// thousands of days falls below the normal floats and stays there, at a
// multiple of 2^-149 that the step keeps or moves by the tie rule.
Vec penny(uint32_t seed, int32_t N, int level, int every, int32_t from, int32_t still)
{
    Vec c(N);
    for (int32_t i = 0; i < N; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const bool suspended = i >= from && i < from + still;
        if (!suspended && i > 0 && (seed >> 8) % every == 0) level = std::max(1, level + ((seed >> 4) & 1 ? 1 : -1));
        c[i] = float(level) * 0.005f;
    }
    return c;
}

// What the averages' steps meet below the normal floats over closes c, as
// the built-in takes them (Wilder::settle): days of a sum below 2^-126,
// those on a midpoint of 2^-149's multiples, those of them whose float is
// not the even one, and strengths of 0 with a loss average above 0.
struct TinySteps {
    long tiny = 0, ties = 0, leaving = 0, no_gain = 0;
};
TinySteps tiny_steps(const Vec& c, int16_t n)
{
    using indicators::LD;
    const indicators::Wilder w(n);
    float G = 0, L = 0;
    indicators::rsi_seed_sums(c.data(), n, G, L);
    double A[2] = {indicators::store(LD(L) / n), indicators::store(LD(G) / n)};   // loss, gain
    TinySteps t;
    for (int32_t i = n; i < int32_t(c.size()); ++i) {
        const double change = double(c[i]) - c[i - 1];
        for (int up = 0; up < 2; ++up) {
            const double g = std::max(up ? change : -change, 0.0) * w.share, x = A[up] * w.keep + g;
            A[up] = w.settle(x, A[up], g, c.data(), i, up == 1);
            if (x >= 0x1p-126) continue;
            ++t.tiny;
            const double y = x * 0x1p149, below = std::floor(y);
            if (std::fabs(y - below - 0.5) >= 0x1p-20) continue;
            ++t.ties;
            t.leaving += A[up] * 0x1p149 != (std::fmod(below, 2) == 0 ? below : below + 1);
        }
        t.no_gain += A[1] == 0 && A[0] > 0;
    }
    return t;
}

// Flat penny securities: averages that fall below the normal floats on
// long suspensions (and, for rsi(2), reach 0), ties there that go to the
// even float (20) and that leave it (30, 82, 250), a security that never
// gains (its strengths 0 while it loses), one flat from its start, and a
// shorter one padded with its last close as the engine pads a group.
TEST_F(LanesRsiTest, FlatPennySecurities)
{
    const int32_t N = 30000;
    std::vector<Vec> series;
    for (int k = 0; k < 4; ++k) series.push_back(penny(91u + 17u * k, N, 2 + k, 6 + 9 * k, 1500 + 2000 * k, 25000 - 5000 * k));
    Vec falling(N, 0.005f);
    for (int i = 0; i < 40; ++i) falling[i] = 0.005f * float(12 - i / 4);
    series.push_back(falling);
    series.push_back(Vec(N, 0.015f));
    Vec padded = penny(5u, 4000, 3, 4, 0, 0);
    padded.resize(N, padded.back());
    series.push_back(padded);
    series.push_back(penny(7u, N, 6, 3, 20000, 8000));
    std::vector<const Vec*> inputs;
    for (const auto& s : series) inputs.push_back(&s);

    struct Case {
        int16_t n;
        bool leaves;   // some tie below the normal floats leaves the even float
    };
    const Case cases[] = {{2, false}, {3, false}, {5, false}, {14, false}, {20, false}, {30, true}, {82, true}, {250, true}};
    for (const Case& t : cases) {
        SCOPED_TRACE("rsi(" + std::to_string(t.n) + ")");
        TinySteps met;
        for (const auto& s : series) {
            TinySteps one = tiny_steps(s, t.n);
            met.tiny += one.tiny;
            met.ties += one.ties;
            met.leaving += one.leaving;
            met.no_gain += one.no_gain;
        }
        EXPECT_GT(met.tiny, 1000);
        EXPECT_GT(met.no_gain, 0);
        if (t.n == 20 || t.leaves) {
            EXPECT_GT(met.ties, 0);
        }
        if (t.leaves) {
            EXPECT_GT(met.leaving, 0);
        }
        check(inputs, N, t.n);
    }
}

// The ASX securities in groups of eight as the engine makes them: in the
// directory's order, each padded with its last close to the group's
// longest, so that the shorter ones end in long stretches without change.
TEST_F(LanesRsiTest, AsxGroupsPadded)
{
    std::vector<Vec> closes;
    if (!asx_closes(48, 64, closes)) GTEST_SKIP() << "no shared data";
    ASSERT_GE(closes.size(), 16u);
    for (size_t first = 0; first + LANES <= closes.size(); first += LANES) {
        std::vector<Vec> group(closes.begin() + first, closes.begin() + first + LANES);
        size_t N = 0;
        for (const Vec& c : group) N = std::max(N, c.size());
        for (Vec& c : group) c.resize(N, c.back());
        std::vector<const Vec*> inputs;
        for (const auto& c : group) inputs.push_back(&c);
        for (int16_t n : {int16_t(14), int16_t(20), int16_t(30)}) {
            SCOPED_TRACE("rsi(" + std::to_string(n) + "), securities " + std::to_string(first) + " on");
            check(inputs, static_cast<int32_t>(N), n);
        }
    }
}

// Calls the kernel does not take return no lane and write nothing: n below
// 2, N below n, for every element or each lane's value alone.  A call of
// three lanes reports those three.
TEST_F(LanesRsiTest, LanesReportedDone)
{
    const auto all = kernel_series::all_series();
    struct Case {
        int count;
        int32_t N;
        int16_t n;
        uint32_t done;
    };
    const Case cases[] = {
        {8, 100, 1, 0}, {8, 100, 0, 0}, {8, 13, 14, 0}, {3, 100, 14, 0b111}, {8, 100, 14, 0xff}, {1, 2, 2, 1},
    };
    for (const Case& t : cases)
        for (bool last_only : {false, true}) {
            SCOPED_TRACE("count " + std::to_string(t.count) + ", N " + std::to_string(t.N) + ", n " +
                         std::to_string(t.n) + (last_only ? ", last_only" : ""));
            std::vector<const Vec*> inputs;
            for (int k = 0; k < t.count; ++k) inputs.push_back(&all[k].c);
            LaneCall call;
            std::vector<Vec> out, out1;
            EXPECT_EQ(lanes(inputs, t.N, t.n, last_only, call, out, out1), t.done);
            if (t.done == 0) {
                EXPECT_EQ(call.look_back, INT32_MIN);
                for (const Vec& o : out)
                    EXPECT_TRUE(std::all_of(o.begin(), o.end(), [](float x) { return x == sentinel; }));
            }
        }
}

}  // namespace
