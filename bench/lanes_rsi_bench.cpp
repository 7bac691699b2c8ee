// rsi(14) over eight securities of 5,000 quotes in cents: the built-in
// called for each security one after another, against one lane call for
// the eight.  ns_per_element is per quote per security (over 8 x 5,000),
// best_ns_per_element the fastest call's.  Also with one of the eight
// securities flat from its first quote to its last.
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

    // flat: the last security's close never moves (a suspended one).
    explicit EightInCents(bool flat = false)
    {
        for (int k = 0; k < LANES; ++k) {
            security.emplace_back(quotes);
            random_walk(security.back(), 777u + 31u * k, 5.0f + 7.0f * k, 0.01f);
            for (float& c : security.back().c) c = std::round(c * 100) / 100;
        }
        if (flat) security.back().c.assign(quotes, 2.5f);
    }
};

void builtin_one_after_another(benchmark::State& state, bool flat)
{
    EightInCents eight(flat);
    time_per_element(state, LANES * quotes, [&] {
        float sum = 0;
        for (auto& q : eight.security) {
            q.bind();
            sum += rsi(14);
        }
        return sum;
    });
}

void lanes_of_eight(benchmark::State& state, bool flat)
{
    LaneKernel kernel = lane_kernels().rsi;
    if (!kernel) {
        state.SkipWithError("no lane kernel for rsi on this processor");
        return;
    }
    EightInCents eight(flat);
    LaneCall call;
    call.count = LANES;
    call.N = quotes;
    call.n = 14;
    for (int k = 0; k < LANES; ++k) {
        call.a[k] = eight.security[k].c.data();
        call.p[k] = eight.security[k].p.data();
    }
    time_per_element(state, LANES * quotes, [&] { return kernel(call); });
}

}  // namespace

BENCHMARK_CAPTURE(builtin_one_after_another, moving, false);
BENCHMARK_CAPTURE(lanes_of_eight, moving, false);
BENCHMARK_CAPTURE(builtin_one_after_another, one_flat, true);
BENCHMARK_CAPTURE(lanes_of_eight, one_flat, true);

BENCHMARK_MAIN();
