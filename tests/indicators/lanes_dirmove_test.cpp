// adx(n) of several securities in the lanes of one register, against the
// built-in called over each lane's quotes: every element of p bit for bit,
// the look-back, the lanes reported done, and nothing written past N; and
// in the same calls for each lane's value only (last_only), element N - 1,
// or the element each lane wants (LaneCall::last), and nothing else of p.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/processor.h"
#include "indicator_fixture.h"
#include "series_fixture.h"
#include "indicators/dirmove_steps.h"
#include "indicators/indicators.h"
#include "fast/lanes.h"
#include "pml/datasource.h"
#include "shell/run.h"

using namespace indicators;
using kernel_series::Series;
using kernel_series::Vec;

namespace {

// One lane's quotes: a series from element `offset` on.
struct Lane {
    const Series* series;
    int32_t offset = 0;
};

uint32_t bits_of(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The first `count` securities of the shared data's ASX directory (prices
// in half cents, often flat for days), in the directory's order; empty when
// the directory is missing.
std::vector<Series> real_securities(int count)
{
    std::vector<Series> all;
    const std::string dir = std::string(KEL_SHARED_DATA) + "/metastock/m-szalik_metastock-viewer/ASX-MiningA-D";
    if (!std::filesystem::exists(dir)) return all;
    select_data_source(0);
    DirectoryHandle d = data_source.open_directory(dir.c_str());
    if (!d) return all;
    SecurityRecord record;
    while (int(all.size()) < count && data_source.read_security(d, &record) == 1) {
        SecurityHandle security = data_source.open_security(d, &record, record.master_position);
        if (!security) continue;
        data_source.security_info(security, &record);
        Series s;
        QuoteRecord q;
        while (data_source.read_quote(security, &q)) {
            s.h.push_back(q.high);
            s.l.push_back(q.low);
            s.c.push_back(q.close);
        }
        data_source.close_security(security);
        s.what = std::string("real security ") + record.symbol;
        if (!s.c.empty()) all.push_back(s);
    }
    data_source.close_directory(d);
    return all;
}

// The first security of the ASX directory, or false when it is missing.
bool real_security(Series& s)
{
    std::vector<Series> one = real_securities(1);
    if (one.empty()) return false;
    s = one[0];
    return true;
}

// s padded to N quotes with its last quote, as the engine pads a shorter
// member of a lane call: a security that stops moving.
void pad_to(Series& s, size_t N)
{
    for (Vec* a : {&s.h, &s.l, &s.c}) a->resize(N, a->back());
}

Series constant(int32_t N, float level)
{
    return {"constant " + std::to_string(level), Vec(N, level), Vec(N, level), Vec(N, level)};
}

// The longest N every lane has.
int32_t common_length(const std::vector<Lane>& lanes)
{
    int32_t N = INT32_MAX;
    for (const Lane& lane : lanes) N = std::min(N, int32_t(lane.series->c.size()) - lane.offset);
    return N;
}

}  // namespace

class LanesDirmoveTest : public IndicatorTest {
protected:
    void SetUp() override
    {
        IndicatorTest::SetUp();
        kernel_ = lane_kernels().adx;
        if (!kernel_) GTEST_SKIP() << "no adx lane kernel: " << NO_AVX512;
    }

    // The built-in over a lane's first N quotes: its p and the greatest
    // span it raised the look-back to (INT16_MIN if none).
    std::vector<float> built_in(const Lane& lane, int32_t N, int16_t n, int32_t& look_back)
    {
        const Series& s = *lane.series;
        auto part = [&](const Vec& a) { return Vec(a.begin() + lane.offset, a.begin() + lane.offset + N); };
        quotes(part(s.c), part(s.h), part(s.l));
        run.look_back = INT16_MIN;
        adx(n);
        look_back = run.look_back;
        return result();
    }

    // The element lane k of a call wants in the checks' third mode, the
    // lanes' choices turned by `turn` from call to call: N - 1 as 0 and as
    // itself, and from the average's first element (2n - 1) on: that
    // element, the first and last day of the first block past it, of a
    // block halfway, and the day before N - 1.
    static int32_t wanted_day(size_t k, int turn, int32_t N, int16_t n)
    {
        const int32_t first = 2 * n - 1, block = (first + 7) / 8 * 8, half = std::max(block, N / 2 / 8 * 8);
        const int32_t days[] = {0, N - 1, first, block, block + 7, half, half + 7, N - 2};
        const int32_t w = days[(k + size_t(turn)) % std::size(days)];
        return w == 0 || first > N - 1 ? 0 : std::clamp(w, first, N - 1);
    }

    // The lane kernel over `lanes` (N elements, period n) in three modes:
    // every element; the value only; and the value only at the element each
    // lane wants (wanted_day).  Every lane not in `undone` must be done and
    // hold the built-in's bits (for the values only, the wanted element
    // alone, every other one left as it was), with nothing written past N,
    // and the lanes of `undone` must be reported undone.
    void check(const std::vector<Lane>& lanes, int32_t N, int16_t n, uint32_t undone = 0)
    {
        constexpr int spare = 5;
        constexpr const char* modes[] = {"", ", value only", ", value only at each lane's day"};
        LaneCall call[3];
        std::vector<std::vector<float>> out[3];
        uint32_t done[3];
        const uint32_t all = (1u << lanes.size()) - 1;
        const int turn = turn_++;
        for (int mode = 0; mode < 3; ++mode) {
            LaneCall& lane_call = call[mode];
            lane_call.count = int32_t(lanes.size());
            lane_call.N = N;
            lane_call.n = n;
            lane_call.last_only = mode > 0;
            out[mode].assign(lanes.size(), std::vector<float>(N + spare, sentinel));
            for (size_t k = 0; k < lanes.size(); ++k) {
                const Series& s = *lanes[k].series;
                ASSERT_GE(int32_t(s.c.size()) - lanes[k].offset, N);
                lane_call.h[k] = s.h.data() + lanes[k].offset;
                lane_call.l[k] = s.l.data() + lanes[k].offset;
                lane_call.c[k] = s.c.data() + lanes[k].offset;
                lane_call.p[k] = out[mode][k].data();
                if (mode == 2) lane_call.last[k] = wanted_day(k, turn, N, n);
            }
            done[mode] = kernel_(lane_call);
            ASSERT_EQ(done[mode], all & ~undone) << "lanes done" << modes[mode];
        }
        for (size_t k = 0; k < lanes.size(); ++k) {
            SCOPED_TRACE("lane " + std::to_string(k) + ": " + lanes[k].series->what + " from " +
                         std::to_string(lanes[k].offset));
            const bool lane_done = done[0] >> k & 1;
            const int32_t w = call[2].last[k] ? call[2].last[k] : N - 1;
            // Nothing past N; for the values only, nothing but a done lane's
            // wanted element; for every element, nothing when no lane is done
            // (a lane undone beside done ones may be written below N).
            for (int mode = 0; mode < 3; ++mode)
                for (int32_t i = 0; i < N + spare; ++i) {
                    const bool may = mode == 0 ? done[0] != 0 && i < N : lane_done && i == (mode == 1 ? N - 1 : w);
                    if (!may) {
                        ASSERT_EQ(out[mode][k][i], sentinel) << "written, element " << i << modes[mode];
                    }
                }
            if (!lane_done) continue;
            int32_t look_back = 0;
            std::vector<float> want = built_in(lanes[k], N, n, look_back);
            for (int mode = 0; mode < 3; ++mode)
                EXPECT_EQ(std::min<int32_t>(call[mode].look_back, INT16_MAX), look_back) << "look-back" << modes[mode];
            EXPECT_EQ(bits_of(out[1][k][N - 1]), bits_of(want[N - 1]))
                << "the value only: lanes " << out[1][k][N - 1] << ", built-in " << want[N - 1];
            EXPECT_EQ(bits_of(out[2][k][w]), bits_of(want[w]))
                << "the value only at element " << w << " of " << N << ": lanes " << out[2][k][w] << ", built-in "
                << want[w];
            for (int32_t i = 0; i < N; ++i)
                if (bits_of(out[0][k][i]) != bits_of(want[i])) {
                    ADD_FAILURE() << "element " << i << " of " << N << ": lanes " << out[0][k][i] << ", built-in "
                                  << want[i];
                    break;
                }
        }
    }

    LaneKernel kernel_ = nullptr;
    int turn_ = 0;
};

// The periods the screen and users take.
constexpr int16_t periods[] = {14, 1, 2, 3, 5, 20, 50, 200};

// Each lane a different series of the kernel tests (cents with ties, whole
// numbers near 2^24, tiny, huge and subnormal values, the top of the
// floats, flat stretches...), cut to the shortest, in 1, 3 and 8 lanes.
TEST_F(LanesDirmoveTest, EveryLaneItsOwnSeries)
{
    const std::vector<Series> all = kernel_series::all_series();
    for (int count : {1, 3, 8})
        for (size_t first = 0; first < all.size(); ++first)
            for (int16_t n : periods) {
                std::vector<Lane> lanes;
                for (int k = 0; k < count; ++k) lanes.push_back({&all[(first + k) % all.size()], 0});
                const int32_t N = common_length(lanes);
                if (N < 2 * n) continue;
                SCOPED_TRACE(std::to_string(count) + " lanes from series " + std::to_string(first) + ", adx(" +
                             std::to_string(n) + "), N " + std::to_string(N));
                check(lanes, N, n);
            }
}

// Slices of one series at different offsets, so that neighbouring lanes
// hold nearly the same values a few days apart, over lengths that end at
// every place of the eight-day blocks.
TEST_F(LanesDirmoveTest, SlicesOfOneSeries)
{
    const std::vector<Series> all = kernel_series::all_series();
    for (const Series& s : all)
        for (int16_t n : {int16_t(14), int16_t(3)})
            for (int32_t cut : {0, 1, 3, 7}) {
                std::vector<Lane> lanes;
                for (int k = 0; k < LANES; ++k) lanes.push_back({&s, 1 + 3 * k});
                const int32_t N = common_length(lanes) - cut;
                SCOPED_TRACE(s.what + ", adx(" + std::to_string(n) + "), N " + std::to_string(N));
                check(lanes, N, n);
            }
}

TEST_F(LanesDirmoveTest, RealSecurity)
{
    Series s;
    if (!real_security(s)) GTEST_SKIP() << "no shared MetaStock data";
    for (int16_t n : periods) {
        std::vector<Lane> lanes;
        for (int k = 0; k < LANES; ++k) lanes.push_back({&s, 2 * k});
        const int32_t N = common_length(lanes);
        if (N < 2 * n) continue;
        SCOPED_TRACE(s.what + ", adx(" + std::to_string(n) + ")");
        check(lanes, N, n);
    }
}

// Constant prices (no movement, no range: every index is the table's 0),
// beside a lane that moves, one that moves once and then stays flat for
// years (its smoothed values decay below the normal floats), and one whose
// high and low stop moving while its close swings within them, so that the
// index falls to 0 and the average decays below the normal floats too:
// there only the steps as written settle them.
TEST_F(LanesDirmoveTest, ConstantPrices)
{
    constexpr int32_t N = 2400;
    std::vector<Series> levels;
    for (float level : {0.0f, 1.0f, 30.25f, 16777216.0f, 1e30f}) levels.push_back(constant(N, level));
    Series once = constant(N, 12.5f);
    once.what = "one move, then flat";
    once.h[20] = 13.75f;
    once.l[21] = 12.0f;
    levels.push_back(once);
    Series inside = once;
    inside.what = "a move, then the close swinging inside a fixed range";
    for (int32_t i = 22; i < N; ++i) inside.h[i] = 13, inside.l[i] = 12, inside.c[i] = i % 2 ? 12.25f : 12.75f;
    levels.push_back(inside);
    const std::vector<Series> all = kernel_series::all_series();
    std::vector<Lane> lanes;
    for (const Series& s : levels) lanes.push_back({&s, 0});
    lanes.push_back({&all[1], 0});
    for (int16_t n : {int16_t(14), int16_t(2), int16_t(50)}) {
        SCOPED_TRACE("adx(" + std::to_string(n) + ")");
        check(lanes, N, n);
    }
}

// Penny stocks in half cents that rarely move: most days h = l = c, the
// others a half cent or two up or down, and then a tail without any quote
// that moves (a security no longer traded, or a shorter member padded with
// its last quote), long enough that the smoothed values and the average
// decay by exactly (n - 1) / n a day into the floats below the normal ones
// and stay there.  Each lane its own level, odds of a move and tail, so that
// the lanes reach the tiny values on different days.
Series flat_penny_stock(uint32_t seed, int32_t N, int32_t flat_from)
{
    kernel_series::Lcg r{seed};
    Series s;
    s.what = "flat penny stock " + std::to_string(seed) + ", still from " + std::to_string(flat_from);
    int32_t halves = 4 + int32_t(seed % 7);   // the price in half cents
    const float odds = 0.05f + 0.05f * float(seed % 4);
    for (int32_t i = 0; i < N; ++i) {
        float h = 0, l = 0;
        if (i < flat_from && r.next() < odds) {
            halves = std::max(1, halves + (r.next() < 0.5f ? -1 : 1));
            h = r.next() < 0.5f ? 0.005f : 0;
            l = r.next() < 0.3f ? 0.005f : 0;
        }
        const float c = float(halves) * 0.005f;
        s.h.push_back(c + h), s.l.push_back(std::max(0.005f, c - l)), s.c.push_back(c);
    }
    return s;
}

TEST_F(LanesDirmoveTest, FlatPennyStocks)
{
    constexpr int32_t N = 4000;
    std::vector<Series> stocks;
    for (uint32_t k = 0; k < LANES; ++k) stocks.push_back(flat_penny_stock(7 + k, N, k == 5 ? N : 300 + 250 * k));
    std::vector<Lane> lanes;
    for (const Series& s : stocks) lanes.push_back({&s, 0});
    for (int16_t n : {int16_t(14), int16_t(2), int16_t(3), int16_t(5), int16_t(20)}) {
        SCOPED_TRACE("adx(" + std::to_string(n) + ")");
        check(lanes, N, n);
    }
}

// Each lane's value alone at every length from 2n on: element N - 1 of the
// built-in over the longest N (its first N elements are its result over N).
// The value is one element of the average, which rounds the smoothed
// values' and the index's errors away on most days; every length catches
// what shows on any of them.
TEST_F(LanesDirmoveTest, ValueOnlyAtEveryLength)
{
    constexpr int32_t most = 2400;
    const std::vector<Series> all = kernel_series::all_series();
    std::vector<Series> stocks;
    for (uint32_t k = 0; k < LANES; ++k) stocks.push_back(flat_penny_stock(31 + k, most, 200 + 250 * k));
    std::vector<Lane> walks, pennies;
    for (int k = 0; k < LANES; ++k) walks.push_back({&all[size_t(k)], 0}), pennies.push_back({&stocks[size_t(k)], 0});
    for (const auto* lanes : {&walks, &pennies})
        for (int16_t n : {int16_t(14), int16_t(3)}) {
            const int32_t longest = std::min(most, common_length(*lanes));
            SCOPED_TRACE(lanes->at(0).series->what + " and the others, adx(" + std::to_string(n) + ")");
            std::vector<std::vector<float>> want;
            for (const Lane& lane : *lanes) {
                int32_t look_back = 0;
                want.push_back(built_in(lane, longest, n, look_back));
            }
            std::vector<std::vector<float>> out(LANES, std::vector<float>(longest));
            LaneCall call;
            call.count = LANES;
            call.n = n;
            call.last_only = true;
            for (int k = 0; k < LANES; ++k) {
                const Lane& lane = (*lanes)[size_t(k)];
                call.h[k] = lane.series->h.data(), call.l[k] = lane.series->l.data(), call.c[k] = lane.series->c.data();
                call.p[k] = out[size_t(k)].data();
            }
            for (int32_t N = 2 * n; N <= longest; ++N) {
                call.N = N;
                ASSERT_EQ(kernel_(call), (1u << LANES) - 1) << "N " << N;
                for (size_t k = 0; k < LANES; ++k)
                    ASSERT_EQ(bits_of(out[k][N - 1]), bits_of(want[k][N - 1]))
                        << "lane " << k << ", N " << N << ": lanes " << out[k][N - 1] << ", built-in " << want[k][N - 1];
            }
        }
}

// Real penny stocks of the ASX directory eight at a time in its order, each
// padded with its last quote to the longest of its eight, as the engine
// calls the lanes.
TEST_F(LanesDirmoveTest, RealSecuritiesPaddedToTheLongest)
{
    std::vector<Series> all = real_securities(3 * LANES);
    if (all.size() < LANES) GTEST_SKIP() << "no shared MetaStock data";
    for (size_t g = 0; g + LANES <= all.size(); g += LANES) {
        size_t N = 0;
        for (size_t k = g; k < g + LANES; ++k) N = std::max(N, all[k].c.size());
        std::vector<Lane> lanes;
        for (size_t k = g; k < g + LANES; ++k) {
            pad_to(all[k], N);
            lanes.push_back({&all[k], 0});
        }
        for (int16_t n : {int16_t(14), int16_t(3)}) {
            SCOPED_TRACE("securities from " + std::to_string(g) + ", adx(" + std::to_string(n) + "), N " +
                         std::to_string(N));
            check(lanes, int32_t(N), n);
        }
    }
}

// The shortest lengths the caller passes, N = 2n, and a few past it, where
// the average's first element falls in the last, partly filled block.
TEST_F(LanesDirmoveTest, ShortHistories)
{
    const std::vector<Series> all = kernel_series::all_series();
    std::vector<Lane> lanes;
    for (int k = 0; k < LANES; ++k) lanes.push_back({&all[k % 2 == 0 ? 1 : 10 + k / 2], 5 * k});
    for (int16_t n : {int16_t(1), int16_t(2), int16_t(3), int16_t(4), int16_t(5), int16_t(14), int16_t(20)})
        for (int32_t past : {0, 1, 2, 7, 8, 9}) {
            const int32_t N = 2 * n + past;
            SCOPED_TRACE("adx(" + std::to_string(n) + "), N " + std::to_string(N));
            check(lanes, N, n);
        }
}

// A lane with a NaN or an infinity among its quotes is left to the built-in
// and reported undone; the other lanes are done as ever.
TEST_F(LanesDirmoveTest, LanesWithoutNumbersLeftUndone)
{
    const std::vector<Series> all = kernel_series::all_series();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        int lane, day;
        char array;
        float value;
    } cases[] = {
        {"a NaN high", 3, 100, 'h', nan},
        {"an infinite low", 5, 0, 'l', -inf},
        {"an infinite close on the last day", 0, 399, 'c', inf},
        {"a NaN close in a lane past the first", 7, 17, 'c', nan},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        std::vector<Series> mine;
        for (int k = 0; k < LANES; ++k) mine.push_back(all[(k * 5) % all.size()]);
        Series& s = mine[t.lane];
        (t.array == 'h' ? s.h : t.array == 'l' ? s.l : s.c)[t.day] = t.value;
        std::vector<Lane> lanes;
        for (const Series& m : mine) lanes.push_back({&m, 0});
        check(lanes, 400, 14, 1u << t.lane);
    }
}

// What the kernel does not take (no period, fewer than 2n quotes) it leaves
// to the built-in, every lane undone and nothing written.
TEST_F(LanesDirmoveTest, CasesNotTakenLeaveEveryLane)
{
    const std::vector<Series> all = kernel_series::all_series();
    std::vector<Lane> lanes = {{&all[0], 0}, {&all[1], 0}, {&all[2], 0}};
    const struct {
        int16_t n;
        int32_t N;
    } cases[] = {{0, 100}, {-3, 100}, {14, 27}, {200, 399}};
    for (const auto& t : cases) {
        SCOPED_TRACE("adx(" + std::to_string(t.n) + "), N " + std::to_string(t.N));
        check(lanes, t.N, t.n, 0b111);
    }
}

// A lane that wants an element outside the call (before 0, or N and past)
// is left undone with nothing written; the others are done as ever.
TEST_F(LanesDirmoveTest, WantedDayOutsideTheCallLeftUndone)
{
    const std::vector<Series> all = kernel_series::all_series();
    constexpr int32_t N = 400;
    LaneCall call;
    call.count = LANES;
    call.N = N;
    call.n = 14;
    call.last_only = true;
    std::vector<std::vector<float>> out(LANES, std::vector<float>(N + 1, sentinel));
    for (int k = 0; k < LANES; ++k) {
        const Series& s = all[size_t(k)];
        call.h[k] = s.h.data(), call.l[k] = s.l.data(), call.c[k] = s.c.data();
        call.p[k] = out[size_t(k)].data();
        call.last[k] = 100 + k;
    }
    call.last[2] = N;
    call.last[5] = -1;
    ASSERT_EQ(kernel_(call), 0xffu & ~0b100100u);
    for (int k : {2, 5})
        for (int32_t i = 0; i <= N; ++i) ASSERT_EQ(out[size_t(k)][i], sentinel) << "lane " << k << ", element " << i;
}

// The lanes compute dx from the two whole percentages without the table the
// built-in reads: every pair the table holds, eight at a time.
TEST_F(LanesDirmoveTest, IndexOfEveryPairOfPercentages)
{
    const float* table = dirmove_index_table();
    constexpr int side = dirmove_index_side;
    for (int a = 0; a < side; ++a)
        for (int b0 = 0; b0 < side; b0 += LANES) {
            float A[LANES], B[LANES], out[LANES];
            for (int k = 0; k < LANES; ++k) A[k] = float(a), B[k] = float(b0 + k);
            ASSERT_TRUE(dirmove_lane_index(A, B, out));
            for (int k = 0; k < LANES; ++k)
                ASSERT_EQ(bits_of(out[k]), bits_of(table[a * side + b0 + k]))
                    << "index of " << a << " and " << b0 + k << ": lanes " << out[k] << ", table "
                    << table[a * side + b0 + k];
        }
}

// One step of each smoothing in the lanes, against the built-in's step,
// on values built to tie: V = m 2^e with the odd part of n dividing m puts
// V (n - 1) / n on a float midpoint, exactly or nearly with the day's term,
// which is 0, on V's grid, finer, far smaller (where only the steps as
// written see it), far larger, or far larger than V; averages on midpoints,
// subnormal, near the top, and p / n pushed near a midpoint by a tiny A.
// Each kind fills all eight lanes at once, since one lane the quick form
// cannot vouch for sends all eight to the careful steps.  A tie settled the
// wrong way, or a term too small for the rule to settle, shows here as a
// unit of the smoothed value, which the whole percentages of adx mostly hide.
TEST_F(LanesDirmoveTest, StepsOnMidpoints)
{
    kernel_series::Lcg r{41};
    auto below = [&r](uint32_t k) { return static_cast<uint32_t>(r.next() * float(k)) % k; };
    int checked = 0;
    for (int32_t n : {1, 2, 3, 5, 7, 14, 20, 28, 50, 200, 1000, 32767}) {
        SCOPED_TRACE("n " + std::to_string(n));
        int32_t odd = n;
        while (odd % 2 == 0) odd /= 2;
        for (int round = 0; round < 400; ++round) {
            float V[LANES], D[LANES];
            for (int k = 0; k < LANES; ++k) {
                uint32_t m = (1u << 23) + below(1u << 23);
                m -= m % static_cast<uint32_t>(odd);
                if (m < (1u << 23)) m += static_cast<uint32_t>(odd);
                int e = static_cast<int>(below(60)) - 40;
                V[k] = std::ldexp(static_cast<float>(m), e - 23);
                const float unit = std::ldexp(1.0f, e - 23);
                switch (round % 7) {
                case 0: D[k] = 0; break;
                case 6: {
                    // V far smaller than the day's term, moving it by about
                    // half its unit: a near miss of the midpoint, not a tie.
                    D[k] = V[k];
                    V[k] = static_cast<float>(std::ldexp(1.0, e - 24) * n / std::max(n - 1, 1));
                    for (int j = 0; j < round % 5; ++j) V[k] = std::nextafter(V[k], round % 2 ? 1.0f : 0.0f);
                    break;
                }
                case 1: D[k] = std::ldexp(static_cast<float>(below(1u << 20)), e - 23); break;
                case 2: D[k] = static_cast<float>(below(1u << 12)) * unit / 4; break;
                case 3: D[k] = std::ldexp(static_cast<float>(1 + below(255)), e - 50); break;
                case 4: D[k] = V[k] * 40 * r.next(); break;
                default: D[k] = V[k] * r.next(); break;
                }
            }
            float lanes[LANES];
            ASSERT_TRUE(dirmove_lane_step(false, V, D, n, lanes));
            for (int k = 0; k < LANES; ++k, ++checked)
                ASSERT_EQ(bits_of(lanes[k]), bits_of(wilder_step(V[k], D[k], n)))
                    << std::hexfloat << "Wilder's step of " << V[k] << " and " << D[k];
            // The average: a whole index, a value on a midpoint or a tiny one.
            float A[LANES], p[LANES];
            for (int k = 0; k < LANES; ++k) {
                p[k] = static_cast<float>((round + k) % 3 == 0 ? 0 : below(101));
                switch (round / 7 % 5) {
                case 0: A[k] = std::ldexp(static_cast<float>((1u << 23) + below(1u << 23)), int(below(12)) - 27); break;
                case 1: A[k] = std::ldexp(V[k], -std::ilogb(V[k]) + int(below(7))); break;
                case 2: A[k] = std::ldexp(1.0f + r.next(), -int(below(60)) - 20); break;
                case 3: A[k] = (round % 2) ? 1e-40f : 3.3e38f; break;
                default: {
                    // p / n exact (the odd part of n divides p), pushed
                    // toward the midpoint above it by a tiny A: a near miss
                    // (for an odd part past 100, p / n is not exact).
                    p[k] = odd <= 100 ? static_cast<float>(odd * (1 + below(100 / odd))) : 100;
                    int e = std::ilogb(double(p[k]) / n);
                    A[k] = static_cast<float>(std::ldexp(1.0, e - 24) * n / std::max(n - 1, 1));
                    for (int j = 0; j < round % 5; ++j) A[k] = std::nextafter(A[k], round % 2 ? 1.0f : 0.0f);
                    break;
                }
                }
            }
            ASSERT_TRUE(dirmove_lane_step(true, A, p, n, lanes));
            for (int k = 0; k < LANES; ++k, ++checked)
                ASSERT_EQ(bits_of(lanes[k]), bits_of(average_step(A[k], p[k], n)))
                    << std::hexfloat << "the average's step of " << A[k] << " and " << p[k];
        }
    }
    EXPECT_GT(checked, 50000);
}

// Steps whose x falls below the normal floats: V of k least floats (the
// lowest of which (n - 1) / n rounds back to themselves, and some onto a
// midpoint of the least floats, which only the steps as written settle),
// values just above the least normal float decaying below it, and days with
// a term as tiny; the average likewise with an index of 0.
TEST_F(LanesDirmoveTest, StepsBelowTheNormalFloats)
{
    const float least = std::numeric_limits<float>::denorm_min();
    const float normal = std::numeric_limits<float>::min();
    kernel_series::Lcg r{5};
    int checked = 0;
    for (int32_t n : {2, 3, 7, 14, 20, 50, 200}) {
        SCOPED_TRACE("n " + std::to_string(n));
        for (int round = 0; round < 300; ++round) {
            float V[LANES], D[LANES], A[LANES], p[LANES];
            for (int k = 0; k < LANES; ++k) {
                const int j = round * LANES + k;
                switch (round % 4) {
                case 0: V[k] = least * float(1 + j % 64); break;
                case 1: V[k] = least * float(1 + static_cast<uint32_t>(r.next() * float(1 << 23))); break;
                case 2: V[k] = normal * (1 + r.next() / float(n)); break;
                default: V[k] = least * float(7 * (1 + j % 40)); break;
                }
                D[k] = round % 3 == 1 ? least * float(j % 5) : 0;
                A[k] = V[k];
                p[k] = 0;
            }
            float lanes[LANES];
            ASSERT_TRUE(dirmove_lane_step(false, V, D, n, lanes));
            for (int k = 0; k < LANES; ++k, ++checked)
                ASSERT_EQ(bits_of(lanes[k]), bits_of(wilder_step(V[k], D[k], n)))
                    << std::hexfloat << "Wilder's step of " << V[k] << " and " << D[k];
            ASSERT_TRUE(dirmove_lane_step(true, A, p, n, lanes));
            for (int k = 0; k < LANES; ++k, ++checked)
                ASSERT_EQ(bits_of(lanes[k]), bits_of(average_step(A[k], p[k], n)))
                    << std::hexfloat << "the average's step of " << A[k] << " and " << p[k];
        }
    }
    EXPECT_GT(checked, 30000);
}
