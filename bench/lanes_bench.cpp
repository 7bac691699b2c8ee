// The lane kernels against their built-ins: eight securities of 5,000
// quotes, the built-in called for each one after another against one lane
// call for the eight.  ns_per_element is per quote per security (the time
// over 8 x 5,000), best_ns_per_element the fastest call's.  The securities
// are random walks in cents; in `one_flat` the fourth never moves (a
// security not traded, whose smoothed values are all 0); in `pennies` all
// eight are quoted in half cents below a dollar, with stretches of weeks
// without a trade (high = low = close) and days without change between
// the trades, as thinly traded small shares are.
#include <algorithm>
#include <cmath>
#include <vector>

#include "bench_quotes.h"
#include "indicators/indicators.h"
#include "indicators/lanes.h"

using namespace indicators;

namespace {

constexpr int quotes = 5000;

enum class Prices { CENTS, ONE_FLAT, PENNIES };

struct Eight {
    std::vector<BenchQuotes> q;

    explicit Eight(Prices prices)
    {
        auto cents = [](float x) { return std::round(x * 100) / 100; };
        auto half_cents = [](float x) { return std::max(0.005f, std::round(x * 200) / 200); };
        for (int k = 0; k < LANES; ++k) {
            q.emplace_back(quotes);
            BenchQuotes& s = q.back();
            if (prices != Prices::PENNIES) {
                random_walk(s, 4242u + 17u * uint32_t(k), 5.0f + 9.0f * float(k), 0.01f);
                for (std::vector<float>* a : {&s.o, &s.h, &s.l, &s.c})
                    for (float& x : *a) x = prices == Prices::ONE_FLAT && k == 3 ? 7.25f : cents(x);
                continue;
            }
            random_walk(s, 99u + 13u * uint32_t(k), 0.05f + 0.1f * float(k), 0.005f);
            BenchRandom moves{7u + uint32_t(k)};
            bool trading = true;
            for (int i = 0; i < quotes; ++i) {
                if (moves.next() < 0.1f) trading = !trading;   // weeks without a trade
                if (i > 0 && (!trading || moves.next() < 0.5f)) {
                    s.o[i] = s.h[i] = s.l[i] = s.c[i] = s.c[i - 1];
                    continue;
                }
                s.c[i] = half_cents(s.c[i]);
                s.o[i] = half_cents(s.o[i]);
                s.h[i] = std::max({half_cents(s.h[i]), s.c[i], s.o[i]});
                s.l[i] = std::min({half_cents(s.l[i]), s.c[i], s.o[i]});
            }
        }
    }
};

struct Kernel {
    float (*built_in)();              // over the run's arrays
    LaneKernel LaneKernels::*lanes;
    int16_t n;
};

const Kernel mov_s{[] { return mov(run.c, 10, 'S'); }, &LaneKernels::mov_simple, 10};
const Kernel mov_e{[] { return mov(run.c, 10, 'E'); }, &LaneKernels::mov_exponential, 10};
const Kernel macd_{[] { return macd(); }, &LaneKernels::macd, 0};
const Kernel rsi_14{[] { return rsi(14); }, &LaneKernels::rsi, 14};
const Kernel cci_20{[] { return cci(20); }, &LaneKernels::cci, 20};
const Kernel adx_14{[] { return adx(14); }, &LaneKernels::adx, 14};

void built_in_one_after_another(benchmark::State& state, const Kernel& kernel, Prices prices)
{
    Eight eight(prices);
    time_per_element(state, LANES * quotes, [&] {
        float sum = 0;
        for (BenchQuotes& q : eight.q) {
            q.bind();
            sum += kernel.built_in();
        }
        return sum;
    });
}

void lanes_of_eight(benchmark::State& state, const Kernel& kernel, Prices prices)
{
    LaneKernel lanes = lane_kernels().*kernel.lanes;
    if (!lanes) {
        state.SkipWithError("no lane kernel on this processor");
        return;
    }
    Eight eight(prices);
    LaneCall call;
    call.count = LANES;
    call.N = quotes;
    call.n = kernel.n;
    for (int k = 0; k < LANES; ++k) {
        BenchQuotes& q = eight.q[size_t(k)];
        call.a[k] = call.c[k] = q.c.data();
        call.h[k] = q.h.data();
        call.l[k] = q.l.data();
        call.p[k] = q.p.data();
        call.p1[k] = q.p1.data();
    }
    time_per_element(state, LANES * quotes, [&] { return lanes(call); });
}

}  // namespace

#define KEL_LANES_BENCH(name, kernel)                                                      \
    BENCHMARK_CAPTURE(built_in_one_after_another, name, kernel, Prices::CENTS);            \
    BENCHMARK_CAPTURE(lanes_of_eight, name, kernel, Prices::CENTS);                        \
    BENCHMARK_CAPTURE(built_in_one_after_another, name##_one_flat, kernel, Prices::ONE_FLAT); \
    BENCHMARK_CAPTURE(lanes_of_eight, name##_one_flat, kernel, Prices::ONE_FLAT);          \
    BENCHMARK_CAPTURE(built_in_one_after_another, name##_pennies, kernel, Prices::PENNIES); \
    BENCHMARK_CAPTURE(lanes_of_eight, name##_pennies, kernel, Prices::PENNIES)

KEL_LANES_BENCH(mov_c_10_s, mov_s);
KEL_LANES_BENCH(mov_c_10_e, mov_e);
KEL_LANES_BENCH(macd, macd_);
KEL_LANES_BENCH(rsi_14, rsi_14);
KEL_LANES_BENCH(cci_20, cci_20);
KEL_LANES_BENCH(adx_14, adx_14);

BENCHMARK_MAIN();
