// The averages family's lane kernels (mov s, mov e, macd) against the
// built-ins called through the run state, bit for bit: every element of p
// (and p1 for macd) of every lane and the look-back, with each lane given a
// different series (or slice of one) in the same call, 1, 3 and 8 lanes,
// short lengths, the screen's periods and others, a real security's
// quotes; nothing written past N nor into the lanes past `count`.  Every
// case is also called for the lanes' values alone (last_only): element
// N - 1 bit for bit, nothing else of p or p1 written; and with each lane
// wanting another element (LaneCall::last), that element alone.
#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "indicator_fixture.h"
#include "series_fixture.h"
#include "indicators/indicators.h"
#include "fast/lanes.h"
#include "common/processor.h"
#include "pml/datasource.h"

namespace {

using namespace kernel_series;
using indicators::LaneCall;
using indicators::LaneKernel;
using indicators::LaneKernels;
using indicators::LANES;

struct Kernel {
    const char* name;
    LaneKernel LaneKernels::*member;
    std::function<void(int16_t)> built_in;   // over run.c, writing run.p (run.p1)
    bool signal;                             // writes p1 as well
};

const Kernel kernels[] = {
    {"mov e", &LaneKernels::mov_exponential, [](int16_t n) { indicators::mov(run.c, n, 'E'); }, false},
    {"mov s", &LaneKernels::mov_simple, [](int16_t n) { indicators::mov(run.c, n, 's'); }, false},
    {"macd", &LaneKernels::macd, [](int16_t) { indicators::macd(); }, true},
};

constexpr float sentinel = 777.0f;
constexpr int spare = 4;

// What the built-in gives over one lane's inputs.
struct Expected {
    std::vector<float> p, p1;
    int32_t look_back = INT32_MIN;
};

// The outputs of one lane call, with room for the sentinels past N and
// for the lanes past `count`.
struct Outputs {
    std::vector<float> p[LANES], p1[LANES];
};

class LanesAveragesTest : public IndicatorTest {
protected:
    LaneKernels table;

    void SetUp() override
    {
        IndicatorTest::SetUp();
        table = indicators::lane_kernels();   // empty where the processor lacks AVX2
        if (present().empty()) GTEST_SKIP() << "no averages lane kernels: " << NO_LANES;
    }

    LaneKernel kernel_of(const Kernel& k) { return table.*k.member; }

    Expected built_in(const Kernel& k, const std::vector<float>& c, int16_t n)
    {
        quotes(c);
        run.look_back = INT16_MIN;
        k.built_in(n);
        Expected e{result(), signal(), run.look_back == INT16_MIN ? INT32_MIN : run.look_back};
        EXPECT_TRUE(tail_untouched());
        return e;
    }

    // One call over the lanes' inputs (each at least N long), every lane
    // compared with the built-in over its first N elements; then one call
    // for the values alone.
    void check(const Kernel& k, const std::vector<std::vector<float>>& inputs, int32_t N, int16_t n)
    {
        SCOPED_TRACE(std::string(k.name) + " n " + std::to_string(n) + " N " + std::to_string(N) + " lanes " +
                     std::to_string(inputs.size()));
        const int32_t count = static_cast<int32_t>(inputs.size());
        std::vector<Expected> want;
        for (int j = 0; j < count; ++j)
            want.push_back(built_in(k, std::vector<float>(inputs[j].begin(), inputs[j].begin() + N), n));
        for (bool last_only : {false, true}) {
            SCOPED_TRACE(last_only ? "last_only" : "every element");
            Outputs out;
            LaneCall call = lane_call(inputs, N, n, out);
            call.last_only = last_only;
            const uint32_t done = kernel_of(k)(call);
            ASSERT_EQ(done, (1u << count) - 1);
            for (int j = 0; j < count; ++j) {
                SCOPED_TRACE("lane " + std::to_string(j));
                const Expected& e = want[size_t(j)];
                EXPECT_EQ(call.look_back, e.look_back);
                if (last_only) {
                    EXPECT_EQ(std::bit_cast<uint32_t>(out.p[j][size_t(N) - 1]), std::bit_cast<uint32_t>(e.p.back()))
                        << out.p[j][size_t(N) - 1] << " where the built-in gives " << e.p.back();
                    EXPECT_TRUE(untouched(out.p[j], 0, N - 1)) << "p below N - 1 written";
                    EXPECT_TRUE(untouched(out.p1[j], 0, N)) << "p1 written";
                } else {
                    expect_same_bits(out.p[j], e.p);
                    if (k.signal) expect_same_bits(out.p1[j], e.p1);
                    else EXPECT_TRUE(untouched(out.p1[j], 0, N));
                }
                EXPECT_TRUE(untouched(out.p[j], N, N + spare));
                EXPECT_TRUE(untouched(out.p1[j], N, N + spare));
            }
            for (int j = count; j < LANES; ++j)
                EXPECT_TRUE(untouched(out.p[j], 0, N + spare)) << "lane " << j << " is past count";
        }
        check_wanted(k, inputs, N, n, want);
    }

    // Calls for the values alone in which each lane wants another element
    // of wanted_days: each lane's element bit for bit the built-in's, the
    // rest of p and p1 untouched.
    void check_wanted(const Kernel& k, const std::vector<std::vector<float>>& inputs, int32_t N, int16_t n,
                      const std::vector<Expected>& want)
    {
        const int32_t count = static_cast<int32_t>(inputs.size());
        const std::vector<int32_t> days = wanted_days(N, n);
        const int32_t D = static_cast<int32_t>(days.size());
        for (int32_t first = 0; first < D; first += count) {
            Outputs out;
            LaneCall call = lane_call(inputs, N, n, out);
            call.last_only = true;
            for (int j = 0; j < count; ++j) call.last[j] = days[size_t((first + j) % D)];
            ASSERT_EQ(kernel_of(k)(call), (1u << count) - 1);
            for (int j = 0; j < count; ++j) {
                const int32_t w = call.last[j] ? call.last[j] : N - 1;
                SCOPED_TRACE("lane " + std::to_string(j) + " wants element " + std::to_string(w) + " (last " +
                             std::to_string(call.last[j]) + ")");
                const Expected& e = want[size_t(j)];
                EXPECT_EQ(call.look_back, e.look_back);
                EXPECT_EQ(std::bit_cast<uint32_t>(out.p[j][size_t(w)]), std::bit_cast<uint32_t>(e.p[size_t(w)]))
                    << out.p[j][size_t(w)] << " where the built-in gives " << e.p[size_t(w)];
                EXPECT_TRUE(untouched(out.p[j], 0, w) && untouched(out.p[j], w + 1, N + spare))
                    << "p written elsewhere";
                EXPECT_TRUE(untouched(out.p1[j], 0, N + spare)) << "p1 written";
            }
            for (int j = count; j < LANES; ++j)
                EXPECT_TRUE(untouched(out.p[j], 0, N + spare)) << "lane " << j << " is past count";
        }
    }

    // The `last` a lane may give in a call of N elements: 0 (for N - 1) and
    // N - 1 itself, N - 2, far earlier ones, the last zero and the first
    // result of a period n (n - 1) and of macd (25) and the eight elements
    // after each, so that every place in a block of eight days is taken
    // whatever day the kernel's blocks start from; the same about N / 2.
    static std::vector<int32_t> wanted_days(int32_t N, int16_t n)
    {
        std::vector<int32_t> days{0, N - 1, N / 3, N - 2, 1, N / 2 - 9};
        for (int32_t from : {n - 2, 24, N / 2 - 1})
            for (int32_t d = from; d <= from + 9; ++d) days.push_back(d);
        std::vector<int32_t> kept;
        for (int32_t d : days)
            if (d >= 0 && d < N && (d > 0 || kept.empty()) && std::find(kept.begin(), kept.end(), d) == kept.end())
                kept.push_back(d);
        return kept;
    }

    // A call over the lanes' inputs, its outputs in `out` filled with the
    // sentinel (N elements and `spare` past them, in every lane).
    static LaneCall lane_call(const std::vector<std::vector<float>>& inputs, int32_t N, int16_t n, Outputs& out)
    {
        LaneCall call;
        call.count = static_cast<int32_t>(inputs.size());
        call.N = N;
        call.n = n;
        for (int j = 0; j < LANES; ++j) {
            out.p[j].assign(size_t(N) + spare, sentinel);
            out.p1[j].assign(size_t(N) + spare, sentinel);
            if (j >= call.count) continue;
            call.a[j] = call.c[j] = call.h[j] = call.l[j] = inputs[size_t(j)].data();
            call.p[j] = out.p[j].data();
            call.p1[j] = out.p1[j].data();
        }
        return call;
    }

    // Elements [from, to) of an output still the sentinel.
    static bool untouched(const std::vector<float>& v, int32_t from, int32_t to)
    {
        return std::all_of(v.begin() + from, v.begin() + to, [](float x) { return x == sentinel; });
    }

    // The first N elements of got (the rest are the sentinels) bit for bit.
    static void expect_same_bits(const std::vector<float>& got, const std::vector<float>& want)
    {
        ASSERT_GE(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            if (std::bit_cast<uint32_t>(got[i]) != std::bit_cast<uint32_t>(want[i])) {
                ADD_FAILURE() << "element " << i << ": " << got[i] << " where the built-in gives " << want[i];
                return;
            }
    }

    // The kernels this processor has (every one of them where it has AVX2).
    std::vector<Kernel> present()
    {
        std::vector<Kernel> have;
        for (const Kernel& k : kernels)
            if (kernel_of(k)) have.push_back(k);
        return have;
    }
};

// The periods a kernel is tried with: the screen's first.
std::vector<int16_t> periods(const Kernel& k, std::vector<int16_t> of)
{
    return k.signal ? std::vector<int16_t>{0} : of;
}

// Lanes of different series, each a slice from its own offset, N the
// shortest: every series of the fixture, in every lane position.
TEST_F(LanesAveragesTest, EverySeriesInEveryLaneBitForBit)
{
    const std::vector<Kernel> have = present();
    const std::vector<Series> all = all_series();
    const int S = static_cast<int>(all.size());
    for (const Kernel& k : have)
        for (int16_t n : periods(k, {10, 2, 3, 5, 20, 50, 200}))
            for (int count : {1, 3, 8})
                for (int first = 0; first < S; ++first) {
                    std::vector<std::vector<float>> inputs;
                    size_t N = SIZE_MAX;
                    for (int j = 0; j < count; ++j) {
                        const Vec& c = all[static_cast<size_t>((first + j) % S)].c;
                        const size_t offset = static_cast<size_t>(j) * 13;
                        inputs.emplace_back(c.begin() + static_cast<std::ptrdiff_t>(offset), c.end());
                        N = std::min(N, inputs.back().size());
                    }
                    SCOPED_TRACE(all[static_cast<size_t>(first)].what);
                    check(k, inputs, static_cast<int32_t>(N), n);
                }
}

// Lengths about the period: 2, n - 1 (not filled), n and n + 1; for macd
// about its fixed starts (p from element 25, the signal from 33).
TEST_F(LanesAveragesTest, ShortLengths)
{
    const std::vector<Kernel> have = present();
    const std::vector<Series> all = all_series();
    std::vector<std::vector<float>> inputs;
    for (size_t j = 0; j < LANES; ++j) inputs.push_back(all[j].c);
    for (const Kernel& k : have) {
        std::vector<std::pair<int16_t, int32_t>> cases;   // {n, N}
        if (k.signal) {
            for (int32_t N : {2, 3, 7, 8, 9, 24, 25, 26, 27, 32, 33, 34, 35, 41})
                cases.push_back({0, N});
        } else {
            for (int16_t n : {1, 2, 3, 5, 10, 20})
                for (int32_t N : {2, n - 1, int32_t(n), n + 1, n + 8, n + 9})
                    if (N >= 2) cases.push_back({n, N});
        }
        for (auto [n, N] : cases)
            for (size_t count : {size_t(1), size_t(3), size_t(8)})
                check(k, std::vector<std::vector<float>>(inputs.begin(), inputs.begin() + count), N, n);
    }
}

// Constant prices (zero among them) beside a walk, and a price in cents
// that repeats: every step of the averages then lands on the same values.
TEST_F(LanesAveragesTest, ConstantPrices)
{
    const std::vector<Kernel> have = present();
    const Vec walk = all_series()[1].c;
    std::vector<std::vector<float>> inputs;
    for (float level : {12.34f, 0.0f, 1.0f, 0.01f, 16777215.0f, -3.5f, 1e-30f})
        inputs.emplace_back(500, level);
    inputs.push_back(walk);
    for (const Kernel& k : have)
        for (int16_t n : periods(k, {10, 2, 14, 200})) check(k, inputs, 500, n);
}

// Eight securities of a real MetaStock directory, padded to the longest
// with their last close as the run driver pads them.
// Suspended securities, whose closes do not move: one among moving ones,
// every lane, at prices in cents, at 0, at tiny and huge prices; and
// securities suspended midway, at their last close (where the averages
// settle on fixed values) or at 0, where the averages decay into the
// subnormal floats and macd's signal line with them, steps whose input is
// 0 there and whose sum is no longer clear of midpoints.
TEST_F(LanesAveragesTest, SuspendedSecurities)
{
    const std::vector<Kernel> have = present();
    const std::vector<Series> all = all_series();
    const int32_t N = 1500;
    auto moving = [&](int k) { return Vec(all[1 + size_t(k) % 3].c.begin() + 50 * k, all[1 + size_t(k) % 3].c.begin() + 50 * k + N); };
    for (float level : {7.25f, 30.37f, 0.0f, 1e-30f, 0x1p-126f, 1e-40f, 3e20f}) {
        SCOPED_TRACE("flat at " + std::to_string(level));
        std::vector<std::vector<float>> one_flat, every_lane(LANES, Vec(N, level));
        for (int k = 0; k < LANES; ++k) one_flat.push_back(k == 3 ? Vec(N, level) : moving(k));
        for (const Kernel& k : have)
            for (int16_t n : periods(k, {10, 2, 14, 200})) {
                check(k, one_flat, N, n);
                check(k, every_lane, N, n);
            }
    }
    for (bool at_zero : {false, true}) {
        SCOPED_TRACE(at_zero ? "suspended midway at 0" : "suspended midway at the last close");
        std::vector<std::vector<float>> lanes;
        for (int k = 0; k < LANES; ++k) {
            Vec c = moving(k);
            const int from = 100 + 37 * k;
            std::fill(c.begin() + from, c.end(), at_zero ? 0.0f : c[size_t(from) - 1]);
            lanes.push_back(c);
        }
        for (const Kernel& k : have) {
            for (int16_t n : periods(k, {10, 2, 14, 200})) check(k, lanes, N, n);
            if (!k.signal || !at_zero) continue;
            // The signal line does reach the subnormal floats.
            int subnormal = 0;
            for (const Vec& c : lanes)
                for (float x : built_in(k, c, 0).p1) subnormal += std::fpclassify(x) == FP_SUBNORMAL;
            EXPECT_GT(subnormal, 100);
        }
    }
}

TEST_F(LanesAveragesTest, RealSecurities)
{
    const std::vector<Kernel> have = present();
    const std::string dir = std::string(KEL_SHARED_DATA) + "/metastock/m-szalik_metastock-viewer/ASX-MiningA-D";
    select_data_source(0);
    DirectoryHandle d = data_source.open_directory(dir.c_str());
    if (!d) GTEST_SKIP() << "no sample directory " << dir;
    std::vector<std::vector<float>> closes;
    SecurityRecord r;
    while (closes.size() < LANES && data_source.read_security(d, &r)) {
        SecurityHandle s = data_source.open_security(d, &r, r.master_position);
        if (!s) continue;
        std::vector<float> c;
        QuoteRecord q;
        while (c.size() < 32000 && data_source.read_quote(s, &q) == 1) c.push_back(q.close);
        data_source.close_security(s);
        if (c.size() >= 40) closes.push_back(c);
    }
    data_source.close_directory(d);
    ASSERT_EQ(closes.size(), size_t(LANES));
    size_t N = 0;
    for (const auto& c : closes) N = std::max(N, c.size());
    for (auto& c : closes) c.resize(N, c.back());
    for (const Kernel& k : have)
        for (int16_t n : periods(k, {10, 14, 20, 200})) check(k, closes, static_cast<int32_t>(N), n);
}

// A group's lane call is discarded when it raises a trap's flag, so the
// call for the values alone must raise one wherever the built-in does
// (what it leaves out must not hide a fault): closes at the top of the
// floats swinging from sign to sign, infinities entering before and after
// macd's first difference, a NaN.
TEST_F(LanesAveragesTest, ValuesAloneRaiseTheBuiltInsFaults)
{
    const std::vector<Kernel> have = present();
    constexpr int traps = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;
    const float top = std::numeric_limits<float>::max(), inf = std::numeric_limits<float>::infinity();
    const int32_t N = 300;
    std::vector<std::pair<std::string, Vec>> cases;
    Vec swings(N);
    Lcg r{21};
    float level = top;
    for (float& x : swings) {
        if (r.next() < 0.1f) level = -level;
        x = level * (0.9f + 0.1f * r.next());
    }
    cases.push_back({"swings at the top of the floats", swings});
    Vec daily(N);
    for (int32_t i = 0; i < N; ++i) daily[size_t(i)] = i % 2 ? -3e38f : 3.3e38f;
    cases.push_back({"from sign to sign every day", daily});
    for (auto [day, value] : {std::pair{10, inf}, {40, inf}, {40, -inf}, {60, std::nanf("")}}) {
        Vec c = all_series()[1].c;
        c.resize(N);
        c[size_t(day)] = value;
        if (day == 40 && value < 0) c[100] = inf;   // and the other sign later
        cases.push_back({"day " + std::to_string(day) + " at " + std::to_string(value), c});
    }
    for (const Series& s : all_series())
        if (s.what == "past 2^100" || s.what == "at the top of the floats") cases.push_back({s.what, s.c});
    for (const Kernel& k : have) {
        int faults = 0;
        for (int16_t n : periods(k, {10, 2}))
            for (const auto& [what, c] : cases) {
                SCOPED_TRACE(std::string(k.name) + " n " + std::to_string(n) + ", " + what);
                const int32_t length = std::min<int32_t>(N, static_cast<int32_t>(c.size()));
                feclearexcept(FE_ALL_EXCEPT);
                built_in(k, Vec(c.begin(), c.begin() + length), n);
                const int raised = fetestexcept(traps);
                Outputs out;
                const std::vector<Vec> one{c};
                LaneCall call = lane_call(one, length, n, out);
                call.last_only = true;
                feclearexcept(FE_ALL_EXCEPT);
                const uint32_t done = kernel_of(k)(call);
                const int lanes_raised = fetestexcept(traps);
                feclearexcept(FE_ALL_EXCEPT);
                if (raised && (done & 1)) {
                    EXPECT_NE(lanes_raised, 0) << "the built-in raises " << raised;
                }
                faults += raised != 0;
            }
        EXPECT_GT(faults, 0) << "no case where the built-in of " << k.name << " faults";
    }
}

// A period below 1 is left to the built-in: no lane done, nothing written.
TEST_F(LanesAveragesTest, PeriodsBelowOneLeftUndone)
{
    const std::vector<Kernel> have = present();
    const Vec c = all_series()[0].c;
    for (const Kernel& k : have) {
        if (k.signal) continue;
        for (int16_t n : {0, -1, -32768}) {
            SCOPED_TRACE(std::string(k.name) + " n " + std::to_string(n));
            std::vector<float> out(c.size(), sentinel);
            LaneCall call;
            call.count = 1;
            call.N = static_cast<int32_t>(c.size());
            call.n = n;
            call.a[0] = call.c[0] = c.data();
            call.p[0] = out.data();
            EXPECT_EQ(kernel_of(k)(call), 0u);
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == sentinel; }));
        }
    }
}

// A lane wanting an element outside the call is left to the built-in: no
// lane done, nothing written.
TEST_F(LanesAveragesTest, WantedElementOutsideTheCallLeftUndone)
{
    const std::vector<Kernel> have = present();
    const std::vector<Series> all = all_series();
    const std::vector<std::vector<float>> inputs{all[0].c, all[1].c, all[2].c};
    const int32_t N = 300;
    for (const Kernel& k : have)
        for (int32_t last : {N, N + 7, -1, INT32_MIN}) {
            SCOPED_TRACE(std::string(k.name) + " last " + std::to_string(last));
            Outputs out;
            LaneCall call = lane_call(inputs, N, 10, out);
            call.last_only = true;
            call.last[0] = 40;
            call.last[2] = last;
            EXPECT_EQ(kernel_of(k)(call), 0u);
            for (int j = 0; j < LANES; ++j) EXPECT_TRUE(untouched(out.p[j], 0, N + spare)) << "lane " << j;
        }
}

}  // namespace
