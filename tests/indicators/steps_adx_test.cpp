// adx taken in steps (adx_begin, adx_advance to a day in blocks, adx_value)
// against the built-in called as usual, bit for bit: every element of p up
// to the sentinels past N, the value and the look-back raised, through both
// smoothing loops (the three smoothings in one AVX register, and one at a
// time).  After every advance to a day below N the element before it is
// final and the one at it not yet written.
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

class StepsAdxTest : public IndicatorTest {
protected:
    void TearDown() override
    {
        dirmove_kernel.wide = chosen_;
        IndicatorTest::TearDown();
    }

    int32_t length() const { return N() + spare; }

    Outcome built_in(int16_t n)
    {
        std::fill(run.p, run.p + length(), sentinel);
        run.look_back = 2;
        float v = adx(n);
        Outcome o{Vec(run.p, run.p + length()), 0, run.look_back};
        std::memcpy(&o.value, &v, sizeof v);
        return o;
    }

    // Steps over run's quotes to the days `to`, checking after each one
    // that, up to the latest day d reached below N, the element before d is
    // the built-in's and the one at d still the sentinel (where the average
    // writes: from 2n - 1 on).
    Outcome stepped(int16_t n, const std::vector<int32_t>& to, const Outcome& want)
    {
        Outcome o{Vec(length(), sentinel), 0, 0};
        run.look_back = 2;
        AdxScratch work;
        AdxSteps s;
        adx_begin(s, run.h, run.l, run.c, N(), n, o.p.data(), work);
        const int32_t first = n >= 1 && 2 * n <= N() ? 2 * n - 1 : N();
        int32_t d = 0;
        bool reported = false;
        for (int32_t day : to) {
            adx_advance(s, day);
            d = std::max(d, day);
            if (reported || d <= first || d >= N()) continue;
            if (!same_bits(o.p[d - 1], want.p[d - 1]) || !same_bits(o.p[d], sentinel)) {
                ADD_FAILURE() << "after advancing to " << day << ": p[" << d - 1 << "] " << o.p[d - 1] << " (want "
                              << want.p[d - 1] << "), p[" << d << "] " << o.p[d];
                reported = true;
            }
        }
        float v = adx_value(s);
        std::memcpy(&o.value, &v, sizeof v);
        o.look_back = run.look_back;
        return o;
    }

    // The smoothing loops to test: the wide one where the processor has it.
    std::vector<bool> loops() const { return chosen_ ? std::vector<bool>{false, true} : std::vector<bool>{false}; }

    // Every schedule of every period against the built-in, through each loop.
    void compare_all(const Series& s, const std::vector<int>& periods)
    {
        quotes(s.c, s.h, s.l);
        for (bool wide : loops()) {
            dirmove_kernel.wide = wide;
            for (int n : periods) {
                Outcome want = built_in(static_cast<int16_t>(n));
                for (const Schedule& k : schedules) {
                    SCOPED_TRACE(s.what + (wide ? ", wide" : ", narrow") + ": adx(" + std::to_string(n) + "), " +
                                 k.name);
                    expect_same(stepped(static_cast<int16_t>(n), days_of(k, N()), want), want);
                }
            }
        }
    }

    // The edge periods of a series of N quotes: below 1, 1, 2, the usual 14,
    // where the average starts near N (2n about N), N - 1, N, N + 1.
    static std::vector<int> edge_periods(int N)
    {
        return {-3, 0, 1, 2, 14, N / 2 - 1, N / 2, (N + 1) / 2, N / 2 + 1, N - 1, N, N + 1};
    }

    const bool chosen_ = dirmove_kernel.wide;
};

TEST_F(StepsAdxTest, LongSeriesInEveryScheduleBitForBit)
{
    std::vector<Series> series;
    for (float start : {0.35f, 7.5f, 30.0f, 412.0f})
        series.push_back(walk_in_cents("cents from " + std::to_string(start), 2500, 11, start));
    series.push_back(constant(1500, 12.25f));
    series.push_back(constant(700, 0));
    // Ranges and smoothed values below the normal floats and near the top
    // of the floats: the lanes that the register cannot settle, taken by the
    // scalar steps as written.
    series.push_back(scaled(walk_in_cents("", 1200, 5, 30), "below the normal floats", 0x1p-140f));
    series.push_back(scaled(walk_in_cents("", 1201, 6, 30), "near the top of the floats", 0x1p118f));
    for (const Series& s : series) compare_all(s, edge_periods(static_cast<int>(s.c.size())));
}

TEST_F(StepsAdxTest, RealSecurityInEveryScheduleBitForBit)
{
    Series s;
    if (!real_security(s)) GTEST_SKIP() << "no shared sample data in " << KEL_SHARED_DATA;
    compare_all(s, edge_periods(static_cast<int>(s.c.size())));
}

TEST_F(StepsAdxTest, ShortHistoriesEveryPeriod)
{
    for (int N : {0, 1, 2, 3, 4, 5, 7, 8, 13, 27, 28, 29}) {
        std::vector<int> periods;
        for (int n = -1; n <= N + 1; ++n) periods.push_back(n);
        compare_all(walk_in_cents("short walk of " + std::to_string(N), N, 3 + N, 7.5f), periods);
        compare_all(constant(N, 4.5f), periods);
    }
}

TEST_F(StepsAdxTest, CallsInTurnsOnTheirOwnArrays)
{
    // Three calls advanced eight days at a time one after the other, each
    // with its own scratch and result; the third on quotes that are not
    // run's, which begin must read instead of run's.
    Series a = walk_in_cents("cents", 2000, 17, 30), b = walk_in_cents("other cents", 2000, 23, 7.5f);
    struct Call {
        int16_t n;
        const Series* quotes;
    };
    const Call sets[][3] = {{{14, &a}, {14, &a}, {14, &b}}, {{14, &a}, {5, &a}, {1, &b}}, {{1, &a}, {500, &a}, {999, &b}}};
    for (bool wide : loops()) {
        dirmove_kernel.wide = wide;
        for (const auto& calls : sets) {
            SCOPED_TRACE(std::string(wide ? "wide" : "narrow") + ": adx(" + std::to_string(calls[0].n) + "), adx(" +
                         std::to_string(calls[1].n) + "), adx(" + std::to_string(calls[2].n) + ") of other quotes");
            Outcome want[3], got[3];
            for (int k = 0; k < 3; ++k) {
                quotes(calls[k].quotes->c, calls[k].quotes->h, calls[k].quotes->l);
                want[k] = built_in(calls[k].n);
            }
            quotes(a.c, a.h, a.l);
            AdxScratch work[3];
            AdxSteps s[3];
            for (int k = 0; k < 3; ++k) {
                const Series& q = *calls[k].quotes;
                got[k].p.assign(length(), sentinel);
                run.look_back = 2;
                adx_begin(s[k], q.h.data(), q.l.data(), q.c.data(), N(), calls[k].n, got[k].p.data(), work[k]);
                got[k].look_back = run.look_back;
            }
            for (int32_t d = 8; d < N() + 8; d += 8)
                for (AdxSteps& one : s) adx_advance(one, d);
            for (int k = 0; k < 3; ++k) {
                float v = adx_value(s[k]);
                std::memcpy(&got[k].value, &v, sizeof v);
                expect_same(got[k], want[k]);
            }
        }
    }
}

}  // namespace
