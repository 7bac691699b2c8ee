// rsi, mov with S and E, and macd taken in steps (X_begin, X_advance to a
// day in blocks, X_value) against the built-ins called as usual, bit for
// bit: every element of p and p1 up to the sentinels past N, the value and
// the look-back raised.  Blocks of 1, 2, 3, 7, 8 and 13 days, a random
// sequence of days (some at or below the day already reached) and one
// block of N, each stopping where one call to N would pass (a loop of two
// days a pass at its last whole pair), over prices in cents with many
// ties, a real security, constant prices, prices past 2^100 (macd's loop of
// single days) and short histories; and several calls advanced in turns.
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

enum class Kind { rsi, mov_simple, mov_exponential, macd };

struct Kernel {
    const char* name;
    Kind kind;
    int16_t usual;   // the period a screen takes (macd has none)
};
constexpr Kernel kernels[] = {{"rsi", Kind::rsi, 14},
                              {"mov s", Kind::mov_simple, 10},
                              {"mov e", Kind::mov_exponential, 10},
                              {"macd", Kind::macd, 0}};

std::string call_name(const Kernel& k, int16_t n)
{
    return k.kind == Kind::macd ? std::string("macd()") : std::string(k.name) + "(" + std::to_string(n) + ")";
}

// One call in steps over run's closes, whichever kernel it is.
struct Stepped {
    Kind kind = Kind::rsi;
    RsiSteps rsi;
    MovSteps mov;
    MacdSteps macd;

    void begin(Kind k, int16_t n, int32_t N, float* p, float* p1)
    {
        kind = k;
        switch (kind) {
        case Kind::rsi: rsi_begin(rsi, run.c, N, n, p); break;
        case Kind::mov_simple: mov_begin(mov, run.c, N, n, false, p); break;
        case Kind::mov_exponential: mov_begin(mov, run.c, N, n, true, p); break;
        case Kind::macd: macd_begin(macd, run.c, N, p, p1); break;
        }
    }
    void advance(int32_t to)
    {
        switch (kind) {
        case Kind::rsi: rsi_advance(rsi, to); break;
        case Kind::mov_simple:
        case Kind::mov_exponential: mov_advance(mov, to); break;
        case Kind::macd: macd_advance(macd, to); break;
        }
    }
    // The next day of the main loop.
    int32_t day() const
    {
        switch (kind) {
        case Kind::rsi: return rsi.i;
        case Kind::mov_simple:
        case Kind::mov_exponential: return mov.i;
        case Kind::macd: return macd.i;
        }
        return 0;
    }
    // Whether the main loop takes two days a pass (macd only on closes
    // within +-2^100).
    bool pairs() const
    {
#if defined(__SSE2__)
        return kind != Kind::macd || macd.moderate;
#else
        return kind == Kind::mov_simple;
#endif
    }
    float value() const
    {
        switch (kind) {
        case Kind::rsi: return rsi_value(rsi);
        case Kind::mov_simple:
        case Kind::mov_exponential: return mov_value(mov);
        case Kind::macd: return macd_value(macd);
        }
        return 0;
    }
};

class StepsAveragesTest : public IndicatorTest {
protected:
    struct Outcome {
        Vec p, p1;
        uint32_t value = 0;
        int16_t look_back = 0;
    };

    int32_t length() const { return N() + spare; }

    Outcome fresh() const { return {Vec(length(), sentinel), Vec(length(), sentinel)}; }

    static void keep_value(Outcome& o, float v) { std::memcpy(&o.value, &v, sizeof v); }

    Outcome built_in(Kind kind, int16_t n)
    {
        std::fill(run.p, run.p + length(), sentinel);
        std::fill(run.p1, run.p1 + length(), sentinel);
        run.look_back = 2;
        float v = 0;
        switch (kind) {
        case Kind::rsi: v = rsi(n); break;
        case Kind::mov_simple: v = mov(run.c, n, 's'); break;
        case Kind::mov_exponential: v = mov(run.c, n, 'E'); break;
        case Kind::macd: v = macd(); break;
        }
        Outcome o{Vec(run.p, run.p + length()), Vec(run.p1, run.p1 + length()), 0, run.look_back};
        keep_value(o, v);
        return o;
    }

    Outcome stepped(Kind kind, int16_t n, const std::vector<int32_t>& to)
    {
        Outcome o = fresh();
        run.look_back = 2;
        Stepped s;
        s.begin(kind, n, N(), o.p.data(), o.p1.data());
        // A loop of pairs stops at its last whole pair below the day asked
        // for, unless that is N; a day already reached changes nothing.
        const int32_t first = s.day();
        int32_t reached = first;
        bool reported = false;
        for (int32_t d : to) {
            s.advance(d);
            int32_t day = d >= N() ? N() : d <= first ? first : s.pairs() ? first + ((d - first) & ~1) : d;
            reached = std::max(reached, day);
            if (s.day() != reached && !reported) {
                ADD_FAILURE() << "at day " << s.day() << " instead of " << reached << " after advancing to " << d;
                reported = true;
            }
        }
        keep_value(o, s.value());
        o.look_back = run.look_back;
        return o;
    }

    static void expect_same_array(const char* name, const Vec& got, const Vec& want)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            if (!same_bits(got[i], want[i])) {
                ADD_FAILURE() << name << "[" << i << "] " << got[i] << " instead of " << want[i];
                return;
            }
    }

    static void expect_same(const Outcome& got, const Outcome& want)
    {
        EXPECT_EQ(got.value, want.value) << "the value";
        EXPECT_EQ(got.look_back, want.look_back) << "the look-back";
        expect_same_array("p", got.p, want.p);
        expect_same_array("p1", got.p1, want.p1);
    }

    // Every schedule of every period of every kernel against the built-in.
    void compare_all(const Series& s, const std::vector<int>& periods)
    {
        quotes(s.c, s.h, s.l);
        for (const Kernel& k : kernels) {
            // macd takes no period: once is enough.
            std::vector<int> ns = k.kind == Kind::macd ? std::vector<int>{0} : periods;
            for (int period : ns) {
                auto n = static_cast<int16_t>(period);
                Outcome want = built_in(k.kind, n);
                for (const Schedule& schedule : schedules) {
                    SCOPED_TRACE(s.what + ": " + call_name(k, n) + ", " + schedule.name);
                    expect_same(stepped(k.kind, n, days_of(schedule, N())), want);
                }
            }
        }
    }

    // The edge periods of a series of N quotes: below 1, 1, 2, the usual
    // ones, N - 1, N, N + 1.
    static std::vector<int> edge_periods(int N) { return {-3, 0, 1, 2, 10, 14, N - 1, N, N + 1}; }
};

TEST_F(StepsAveragesTest, LongSeriesInEveryScheduleBitForBit)
{
    std::vector<Series> series;
    for (float start : {0.35f, 7.5f, 30.0f, 412.0f})
        series.push_back(walk_in_cents("cents from " + std::to_string(start), 2500, 11, start));
    series.push_back(walk_in_cents("cents, an odd length", 2501, 12, 30.0f));
    series.push_back(constant(1500, 12.25f));
    series.push_back(constant(700, 0));
    // Past 2^100: macd's loop of single days.
    series.push_back(scaled(walk_in_cents("", 1201, 5, 30), "past 2^100", 0x1p110f));
    for (const Series& s : series) compare_all(s, edge_periods(static_cast<int>(s.c.size())));
}

TEST_F(StepsAveragesTest, RealSecurityInEveryScheduleBitForBit)
{
    Series s;
    if (!real_security(s)) GTEST_SKIP() << "no shared sample data in " << KEL_SHARED_DATA;
    compare_all(s, edge_periods(static_cast<int>(s.c.size())));
}

TEST_F(StepsAveragesTest, ShortHistoriesEveryPeriod)
{
    // macd's edges: N below 25, 25, 26 (its first value), 33 (the first
    // signal), 34 (where its main loop starts) and just past.
    for (int N : {0, 1, 2, 3, 4, 5, 8, 13, 24, 25, 26, 27, 33, 34, 35, 36, 41}) {
        std::vector<int> periods;
        for (int n = -1; n <= N + 1; ++n) periods.push_back(n);
        compare_all(walk_in_cents("short walk of " + std::to_string(N), N, 3 + N, 7.5f), periods);
        compare_all(constant(N, 4.5f), periods);
    }
}

TEST_F(StepsAveragesTest, CallsInTurnsKeepTheirOwnState)
{
    // The calls of a screen and a few more, each with its own results,
    // begun one after the other and advanced eight days at a time in turn:
    // none disturbs another, and the look-back holds the largest raise.
    struct Call {
        Kind kind;
        int16_t n;
    };
    const Call calls[] = {{Kind::rsi, 14},
                          {Kind::mov_simple, 10},
                          {Kind::mov_exponential, 10},
                          {Kind::macd, 0},
                          {Kind::rsi, 2},
                          {Kind::mov_simple, 1},
                          {Kind::mov_exponential, 3},
                          {Kind::rsi, 1999},
                          {Kind::mov_exponential, 2500}};
    std::vector<Series> series{walk_in_cents("cents", 2000, 17, 30)};
    Series real;
    if (real_security(real)) series.push_back(real);
    for (const Series& s : series) {
        quotes(s.c, s.h, s.l);
        std::vector<Outcome> want, got;
        int16_t most = 2;
        for (const Call& c : calls) {
            want.push_back(built_in(c.kind, c.n));
            most = std::max(most, want.back().look_back);
            got.push_back(fresh());
        }
        run.look_back = 2;
        std::vector<Stepped> steps(std::size(calls));
        for (size_t j = 0; j < steps.size(); ++j)
            steps[j].begin(calls[j].kind, calls[j].n, N(), got[j].p.data(), got[j].p1.data());
        for (int32_t d = 8; d < N() + 8; d += 8)
            for (Stepped& one : steps) one.advance(d);
        EXPECT_EQ(run.look_back, most) << s.what;
        for (size_t j = 0; j < steps.size(); ++j) {
            const Kernel& k = *std::find_if(std::begin(kernels), std::end(kernels),
                                            [&](const Kernel& x) { return x.kind == calls[j].kind; });
            SCOPED_TRACE(s.what + ": " + call_name(k, calls[j].n));
            keep_value(got[j], steps[j].value());
            got[j].look_back = want[j].look_back;   // one look-back holds every raise
            expect_same(got[j], want[j]);
        }
    }
}

}  // namespace
