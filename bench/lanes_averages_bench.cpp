// mov(c, 10, 's'), mov(c, 10, 'e') and macd() over eight securities of
// 5,000 quotes in cents: the built-in called for each security one after
// another, against one lane call for the eight.  ns_per_element is per
// quote per security (over 8 x 5,000), best_ns_per_element the fastest
// call's.
#include <cmath>

#include "bench_quotes.h"
#include "indicators/indicators.h"
#include "indicators/lanes.h"

using namespace indicators;

namespace {

constexpr int quotes = 5000;

// Eight random walks with closes rounded to cents, as real prices are.
struct EightInCents {
    std::vector<BenchQuotes> security;

    EightInCents()
    {
        for (int k = 0; k < LANES; ++k) {
            security.emplace_back(quotes);
            random_walk(security.back(), 1234u + 17u * k, 3.0f + 9.0f * k, 0.01f);
            for (float& c : security.back().c) c = std::round(c * 100) / 100;
        }
    }
};

struct Averages {
    float (*built_in)();
    LaneKernel LaneKernels::*lanes;
    int16_t n;
};

const Averages mov_s{[] { return mov(run.c, 10, 'S'); }, &LaneKernels::mov_simple, 10};
const Averages mov_e{[] { return mov(run.c, 10, 'E'); }, &LaneKernels::mov_exponential, 10};
const Averages macd_{[] { return macd(); }, &LaneKernels::macd, 0};

void builtin_one_after_another(benchmark::State& state, const Averages& a)
{
    EightInCents eight;
    time_per_element(state, LANES * quotes, [&] {
        float sum = 0;
        for (auto& q : eight.security) {
            q.bind();
            sum += a.built_in();
        }
        return sum;
    });
}

void lanes_of_eight(benchmark::State& state, const Averages& a)
{
    LaneKernel kernel = lane_kernels().*a.lanes;
    if (!kernel) {
        state.SkipWithError("no lane kernel on this processor");
        return;
    }
    EightInCents eight;
    LaneCall call;
    call.count = LANES;
    call.N = quotes;
    call.n = a.n;
    for (int k = 0; k < LANES; ++k) {
        call.a[k] = call.c[k] = eight.security[k].c.data();
        call.p[k] = eight.security[k].p.data();
        call.p1[k] = eight.security[k].p1.data();
    }
    time_per_element(state, LANES * quotes, [&] { return kernel(call); });
}

}  // namespace

BENCHMARK_CAPTURE(builtin_one_after_another, mov_c_10_s, mov_s);
BENCHMARK_CAPTURE(lanes_of_eight, mov_c_10_s, mov_s);
BENCHMARK_CAPTURE(builtin_one_after_another, mov_c_10_e, mov_e);
BENCHMARK_CAPTURE(lanes_of_eight, mov_c_10_e, mov_e);
BENCHMARK_CAPTURE(builtin_one_after_another, macd, macd_);
BENCHMARK_CAPTURE(lanes_of_eight, macd, macd_);

BENCHMARK_MAIN();
