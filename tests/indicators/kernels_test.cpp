// kel's screen kernels against the same kernels as first written (every
// step in long double, as_written_fixture.cpp), bit for bit: every element
// of p and p1 up to the sentinels, the returned value and the look-back,
// over random walks of several scales, whole-number prices near 2^24 (whose
// averages fall on float midpoints, where a shortcut in double would round
// the other way), flat and zero stretches, prices crossing zero, and every
// period from 1 to past N on short series.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "common/processor.h"
#include "indicator_fixture.h"
#include "series_fixture.h"
#include "indicators/indicators.h"
#include "indicators_as_written.h"

namespace {

using namespace kernel_series;

struct Call {
    const char* name;
    std::function<float(int16_t)> ours, theirs;
};

// A directional movement kernel taking its smoothings one at a time, the
// loop that a processor with AVX2 otherwise never takes.
template <float (*kernel)(int16_t)>
float one_at_a_time(int16_t n)
{
    bool wide = indicators::dirmove_kernel.wide;
    indicators::dirmove_kernel.wide = false;
    float v = kernel(n);
    indicators::dirmove_kernel.wide = wide;
    return v;
}

std::vector<Call> calls()
{
    using namespace indicators;
    return {
        {"mov s", [](int16_t n) { return mov(run.c, n, 's'); }, [](int16_t n) { return as_written::mov(run.c, n, 's'); }},
        {"mov e", [](int16_t n) { return mov(run.h, n, 'E'); }, [](int16_t n) { return as_written::mov(run.h, n, 'E'); }},
        {"mov w", [](int16_t n) { return mov(run.l, n, 'w'); }, [](int16_t n) { return as_written::mov(run.l, n, 'w'); }},
        {"rsi", rsi, as_written::rsi},
        {"cci", cci, as_written::cci},
        {"macd", [](int16_t) { return macd(); }, [](int16_t) { return as_written::macd(); }},
        {"pdi", pdi, as_written::pdi},
        {"mdi", mdi, as_written::mdi},
        {"dx", dx, as_written::dx},
        {"adx", adx, as_written::adx},
        {"adxr", adxr, as_written::adxr},
        {"pdi, one smoothing at a time", one_at_a_time<pdi>, as_written::pdi},
        {"mdi, one smoothing at a time", one_at_a_time<mdi>, as_written::mdi},
        {"dx, one smoothing at a time", one_at_a_time<dx>, as_written::dx},
        {"adx, one smoothing at a time", one_at_a_time<adx>, as_written::adx},
    };
}

class KernelTest : public IndicatorTest {
protected:
    struct Outcome {
        Vec p, p1;
        uint32_t value;
        int16_t look_back;
    };

    // Calls f from fresh result arrays; p and p1 are read with their sentinels.
    Outcome outcome(const std::function<float(int16_t)>& f, int16_t n)
    {
        int32_t length = N() + spare;
        std::fill(run.p, run.p + length, sentinel);
        std::fill(run.p1, run.p1 + length, sentinel);
        run.look_back = 2;
        float v = f(n);
        Outcome o{Vec(run.p, run.p + length), Vec(run.p1, run.p1 + length), 0, run.look_back};
        std::memcpy(&o.value, &v, sizeof v);
        return o;
    }

    void compare(const Call& call, int16_t n)
    {
        Outcome ours = outcome(call.ours, n);
        Outcome theirs = outcome(call.theirs, n);
        EXPECT_EQ(ours.value, theirs.value) << "the value";
        EXPECT_EQ(ours.look_back, theirs.look_back) << "the look-back";
        for (size_t i = 0; i < ours.p.size(); ++i) {
            if (std::memcmp(&ours.p[i], &theirs.p[i], sizeof(float)) != 0) {
                ADD_FAILURE() << "p[" << i << "] " << ours.p[i] << " instead of " << theirs.p[i];
                return;
            }
            if (std::memcmp(&ours.p1[i], &theirs.p1[i], sizeof(float)) != 0) {
                ADD_FAILURE() << "p1[" << i << "] " << ours.p1[i] << " instead of " << theirs.p1[i];
                return;
            }
        }
    }
};

TEST_F(KernelTest, LongSeriesBitForBit)
{
    for (const Series& s : all_series()) {
        quotes(s.c, s.h, s.l);
        for (const Call& call : calls()) {
            for (int16_t n : {1, 2, 3, 5, 9, 10, 14, 20, 33, 150}) {
                SCOPED_TRACE(s.what + ": " + call.name + "(" + std::to_string(n) + ")");
                compare(call, n);
            }
        }
    }
    skip_without_avx2("the directional movement's AVX2 smoothing loop");
}

TEST_F(KernelTest, RsiOnTiesOfEveryPeriod)
{
    // Periods below and above powers of two, which decide how 1/n rounds.
    const Call rsi_call{"rsi", indicators::rsi, as_written::rsi};
    for (const Series& s : all_series()) {
        if (s.what.rfind("cents", 0) != 0) continue;
        quotes(s.c, s.h, s.l);
        for (int n : {2, 4, 6, 7, 8, 11, 13, 14, 15, 16, 17, 21, 25, 31, 32, 33, 64, 100, 127, 128, 129, 1000, 2048}) {
            SCOPED_TRACE(s.what + ": rsi(" + std::to_string(n) + ")");
            compare(rsi_call, static_cast<int16_t>(n));
        }
    }
}

// Typical prices that a sum in double gets wrong, every third day of a walk
// (one kind a series, so that no other test sends their blocks of days to
// the long double): (tiny + l + c) / 3 where l + c is three times a float
// midpoint whose lower float is even (the double loses the tiny term and
// rounds to even; the long double keeps it and rounds up), and a sum that
// cancels (2^40 + l - 2^40, where the double keeps fewer of l's bits than
// the long double).
std::vector<Series> typical_edges()
{
    std::vector<Series> s;
    for (bool midpoints : {true, false}) {
        Series t = walk(midpoints ? "typical prices near midpoints" : "typical prices that cancel", 1200, 12, 6,
                        0.3f, 0.2f);
        for (int i = 0; i < 1200; i += 3) {
            int k = (i / 3) % 8;
            if (midpoints) {
                // l + c = 3 (2 + (2k + 1) 2^-23), the midpoint above 2 + 2k 2^-23
                // (even for even k).
                t.l[i] = 0.5f + float(3 * (2 * k + 1)) * 0x1p-23f;
                t.c[i] = 5.5f;
                t.h[i] = 0x1p-55f * float(1 + k);
            } else {
                t.h[i] = 0x1p40f;
                t.l[i] = 0.3f * float(1 + k);
                t.c[i] = -0x1p40f;
            }
        }
        s.push_back(t);
    }
    // A one-day spike in a flat stretch, then steps of one float unit: the
    // spike's deviations take up the small ones in the running total, which
    // then falls to exactly 0 when they leave it while the newest deviation
    // is not 0 (the index is 0, from a difference that is not).
    Series spikes{"spikes, then steps of one unit", Vec(1200), Vec(1200), Vec(1200)};
    for (int i = 0; i < 1200; ++i) {
        int day = i % 40;
        float level = 1 + float((i / 40) % 5);
        float v = day == 10 ? level * 0x1p20f : day > 12 ? level + float(day - 12) * level * 0x1p-23f : level;
        spikes.h[i] = spikes.l[i] = spikes.c[i] = v;
    }
    s.push_back(spikes);
    return s;
}

TEST_F(KernelTest, CciOverEitherTypicalPricePass)
{
    // The AVX2 pass over the typical prices and the portable one, each
    // against the long double (the other kernels do not read them).
    const Call cci_call{"cci", indicators::cci, as_written::cci};
    const bool chosen = indicators::averages_choice.wide_typical;
    std::vector<Series> series = all_series();
    for (const Series& t : typical_edges()) series.push_back(t);
    for (bool wide : {false, true}) {
        if (wide && !indicators::typical_prices_wide_available()) continue;
        indicators::averages_choice.wide_typical = wide;
        for (const Series& s : series) {
            quotes(s.c, s.h, s.l);
            for (int16_t n : {1, 2, 7, 20, 64, 150}) {
                SCOPED_TRACE(std::string(wide ? "wide" : "portable") + ", " + s.what + ": cci(" + std::to_string(n) +
                             ")");
                compare(cci_call, n);
            }
        }
    }
    indicators::averages_choice.wide_typical = chosen;
    skip_without_avx2("the AVX2 pass over the typical prices");
}

TEST_F(KernelTest, EveryPeriodOfShortSeries)
{
    // Periods from below 1 to past N, on series just long enough or too short.
    for (int length : {1, 2, 3, 7, 29, 41}) {
        Series s = walk("short", length, 11 + length, 20, 2, 1);
        quotes(s.c, s.h, s.l);
        for (const Call& call : calls()) {
            for (int n = -1; n <= length + 2; ++n) {
                SCOPED_TRACE(std::to_string(length) + " quotes: " + call.name + "(" + std::to_string(n) + ")");
                compare(call, static_cast<int16_t>(n));
            }
        }
    }
}

}  // namespace
