// cci taken in steps (cci_begin, cci_advance to a day in blocks, cci_value)
// against the built-in called as usual, bit for bit: every element of p up
// to the sentinels past N, the value and the look-back raised.  Blocks of 1,
// 2, 3, 7, 8 and 13 days, a random sequence of days (some at or below the
// day already reached) and one block of N, over prices in cents with many
// ties, a real security, constant prices, prices past 2^100 (the plain
// loop) and short histories, through both typical price passes.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "indicator_fixture.h"
#include "indicators/indicators.h"
#include "indicators/steps.h"
#include "steps_fixture.h"

using namespace indicators;
using namespace steps_fixture;

namespace {

class StepsCciTest : public IndicatorTest {
protected:
    int32_t length() const { return N() + spare; }

    Outcome built_in(int16_t n)
    {
        std::fill(run.p, run.p + length(), sentinel);
        run.look_back = 2;
        float v = cci(n);
        Outcome o{Vec(run.p, run.p + length()), 0, run.look_back};
        std::memcpy(&o.value, &v, sizeof v);
        return o;
    }

    Outcome stepped(int16_t n, const std::vector<int32_t>& to)
    {
        Outcome o{Vec(length(), sentinel), 0, 0};
        run.look_back = 2;
        CciScratch work;
        CciSteps s;
        cci_begin(s, run.h, run.l, run.c, N(), n, o.p.data(), work);
        for (int32_t d : to) cci_advance(s, d);
        float v = cci_value(s);
        std::memcpy(&o.value, &v, sizeof v);
        o.look_back = run.look_back;
        return o;
    }

    // Every schedule of every period against the built-in, with either
    // typical price pass.
    void compare_all(const Series& s, const std::vector<int>& periods)
    {
        quotes(s.c, s.h, s.l);
        const bool chosen = averages_choice.wide_typical;
        for (bool wide : {false, true}) {
            if (wide && !typical_prices_wide_available()) continue;
            averages_choice.wide_typical = wide;
            for (int n : periods) {
                Outcome want = built_in(static_cast<int16_t>(n));
                for (const Schedule& k : schedules) {
                    SCOPED_TRACE(s.what + (wide ? ", wide" : ", portable") + ": cci(" + std::to_string(n) + "), " +
                                 k.name);
                    int32_t block = k.block < 0 ? std::max(N(), 1) : k.block;
                    expect_same(stepped(static_cast<int16_t>(n), days_to(block, N())), want);
                }
            }
        }
        averages_choice.wide_typical = chosen;
    }

    // The edge periods of a series of N quotes: below 1, 1, 2, the usual 20,
    // where the main loop starts near N (2n - 1 about N), N - 1, N, N + 1.
    static std::vector<int> edge_periods(int N)
    {
        return {-3, 0, 1, 2, 20, N / 2, (N + 1) / 2, N / 2 + 1, N - 1, N, N + 1};
    }
};

TEST_F(StepsCciTest, LongSeriesInEveryScheduleBitForBit)
{
    std::vector<Series> series;
    for (float start : {0.35f, 7.5f, 30.0f, 412.0f})
        series.push_back(walk_in_cents("cents from " + std::to_string(start), 2500, 11, start));
    series.push_back(constant(1500, 12.25f));
    series.push_back(constant(700, 0));
    // Past 2^100: the main loop without the fast path.
    Series huge = walk_in_cents("past 2^100", 1201, 5, 30);
    for (Vec* a : {&huge.h, &huge.l, &huge.c})
        for (float& x : *a) x *= 0x1p110f;
    series.push_back(huge);
    for (const Series& s : series) compare_all(s, edge_periods(static_cast<int>(s.c.size())));
}

TEST_F(StepsCciTest, RealSecurityInEveryScheduleBitForBit)
{
    Series s;
    if (!real_security(s)) GTEST_SKIP() << "no shared sample data in " << KEL_SHARED_DATA;
    compare_all(s, edge_periods(static_cast<int>(s.c.size())));
}

TEST_F(StepsCciTest, ShortHistoriesEveryPeriod)
{
    for (int N : {0, 1, 2, 3, 4, 5, 8, 13, 39, 40, 41}) {
        std::vector<int> periods;
        for (int n = -1; n <= N + 1; ++n) periods.push_back(n);
        compare_all(walk_in_cents("short walk of " + std::to_string(N), N, 3 + N, 7.5f), periods);
        compare_all(constant(N, 4.5f), periods);
    }
}

TEST_F(StepsCciTest, TwoCallsInTurnsKeepTheirOwnState)
{
    // Each call with its own scratch and result, advanced eight days at a
    // time one after the other: neither disturbs the other.
    struct Pair {
        int16_t a, b;
    };
    const Pair pairs[] = {{20, 20}, {20, 14}, {1, 150}, {3, 700}};
    Series s = walk_in_cents("cents", 2000, 17, 30);
    quotes(s.c, s.h, s.l);
    for (const Pair& pair : pairs) {
        SCOPED_TRACE("cci(" + std::to_string(pair.a) + ") and cci(" + std::to_string(pair.b) + ")");
        Outcome want_a = built_in(pair.a), want_b = built_in(pair.b);
        Outcome got_a{Vec(length(), sentinel)}, got_b{Vec(length(), sentinel)};
        CciScratch work_a, work_b;
        CciSteps sa, sb;
        run.look_back = 2;
        cci_begin(sa, run.h, run.l, run.c, N(), pair.a, got_a.p.data(), work_a);
        cci_begin(sb, run.h, run.l, run.c, N(), pair.b, got_b.p.data(), work_b);
        for (int32_t d = 8; d < N() + 8; d += 8) {
            cci_advance(sa, d);
            cci_advance(sb, d);
        }
        float va = cci_value(sa), vb = cci_value(sb);
        std::memcpy(&got_a.value, &va, sizeof va);
        std::memcpy(&got_b.value, &vb, sizeof vb);
        got_a.look_back = want_a.look_back;   // one look-back holds both raises
        got_b.look_back = want_b.look_back;
        EXPECT_EQ(run.look_back, std::max(want_a.look_back, want_b.look_back));
        expect_same(got_a, want_a);
        expect_same(got_b, want_b);
    }
}

}  // namespace
