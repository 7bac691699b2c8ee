// adx(14) of eight securities of 5,000 quotes in cents: the built-in called
// for each of the eight one after another, and the lane kernel computing the
// eight at once.  ns_per_element is over 8 x 5,000 quotes, so the two figures
// compare as the time per quote of one security.  Argument 1 makes one of the
// eight securities' prices constant (a security not traded), whose smoothed
// values are all 0.
#include <cmath>
#include <vector>

#include "bench_quotes.h"
#include "indicators/indicators.h"
#include "indicators/lanes.h"

using namespace indicators;

namespace {

constexpr int quotes = 5000;

// Eight random walks rounded to cents, each from its own seed and level;
// with `flat`, the fourth at one price throughout.
struct Eight {
    std::vector<BenchQuotes> q;
    explicit Eight(bool flat)
    {
        auto cents = [](float x) { return std::round(x * 100) / 100; };
        for (int k = 0; k < LANES; ++k) {
            q.emplace_back(quotes);
            random_walk(q.back(), 4242 + 17 * k, 5 + 9 * k, 1);
            for (int i = 0; i < quotes; ++i) {
                q.back().c[i] = cents(q.back().c[i]);
                q.back().h[i] = cents(q.back().h[i]);
                q.back().l[i] = cents(q.back().l[i]);
                if (flat && k == 3) q.back().c[i] = q.back().h[i] = q.back().l[i] = 7.25f;
            }
        }
    }
};

void built_in_one_after_another(benchmark::State& state)
{
    Eight e(state.range(0) != 0);
    time_per_element(state, LANES * quotes, [&] {
        float sum = 0;
        for (BenchQuotes& q : e.q) {
            q.bind();
            sum += adx(14);
        }
        return sum;
    });
}

void lanes(benchmark::State& state)
{
    LaneKernel kernel = lane_kernels().adx;
    if (!kernel) {
        state.SkipWithError("no adx lane kernel on this processor");
        return;
    }
    Eight e(state.range(0) != 0);
    LaneCall call;
    call.count = LANES;
    call.N = quotes;
    call.n = 14;
    for (int k = 0; k < LANES; ++k) {
        call.h[k] = e.q[k].h.data();
        call.l[k] = e.q[k].l.data();
        call.c[k] = e.q[k].c.data();
        call.p[k] = e.q[k].p.data();
    }
    time_per_element(state, LANES * quotes, [&] { return kernel(call); });
}

}  // namespace

BENCHMARK(built_in_one_after_another)->Name("adx_14/built_in_one_after_another")->ArgName("flat")->Arg(0)->Arg(1);
BENCHMARK(lanes)->Name("adx_14/lanes")->ArgName("flat")->Arg(0)->Arg(1);

BENCHMARK_MAIN();
