// cci(20) of eight securities of 5,000 quotes in cents: the built-in called
// for each one after another, against one lane call for the eight.
// ns_per_element is per quote per security (the time over 8 x 5,000).
#include <cmath>

#include "bench_quotes.h"
#include "indicators/indicators.h"
#include "indicators/lanes.h"

using namespace indicators;

namespace {

constexpr int quotes = 5000;
constexpr int16_t period = 20;

// Eight random walks from different seeds and levels, in cents.
struct Eight {
    std::vector<BenchQuotes> securities;

    Eight()
    {
        for (int k = 0; k < LANES; ++k) {
            BenchQuotes q(quotes);
            random_walk(q, 777u + 31u * uint32_t(k), 5.0f + 9.0f * float(k), 0.01f);
            for (std::vector<float>* a : {&q.o, &q.h, &q.l, &q.c})
                for (float& x : *a) x = std::round(x * 100) / 100;
            securities.push_back(std::move(q));
        }
    }
};

void one_after_another(benchmark::State& state)
{
    Eight e;
    time_per_element(state, LANES * quotes, [&] {
        float sum = 0;
        for (BenchQuotes& q : e.securities) {
            q.bind();
            sum += cci(period);
        }
        return sum;
    });
}

void in_lanes(benchmark::State& state)
{
    LaneKernel kernel = lane_kernels().cci;
    if (!kernel) {
        state.SkipWithError("no cci lane kernel on this processor");
        return;
    }
    Eight e;
    LaneCall call;
    call.count = LANES;
    call.N = quotes;
    call.n = period;
    for (int k = 0; k < LANES; ++k) {
        BenchQuotes& q = e.securities[size_t(k)];
        call.h[k] = q.h.data();
        call.l[k] = q.l.data();
        call.c[k] = q.c.data();
        call.p[k] = q.p.data();
    }
    time_per_element(state, LANES * quotes, [&] { return kernel(call); });
}

}  // namespace

BENCHMARK(one_after_another);
BENCHMARK(in_lanes);

BENCHMARK_MAIN();
