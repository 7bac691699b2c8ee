// The directional movement family on prices in cents, where the smoothings
// often land on float midpoints (the case a random walk of unrounded prices
// rarely shows): adx, dx and pdi on 5,000 and 32,000 quotes.
#include <cmath>

#include "bench_quotes.h"
#include "indicators/indicators.h"

using namespace indicators;

namespace {

// A random walk rounded to cents, bound to the run.
struct Cents : BenchQuotes {
    explicit Cents(int n) : BenchQuotes(n)
    {
        random_walk(*this, 4242, 30, 1);
        auto cents = [](float x) { return std::round(x * 100) / 100; };
        for (int i = 0; i < n; ++i) {
            c[i] = cents(c[i]);
            o[i] = cents(o[i]);
            h[i] = cents(h[i]);
            l[i] = cents(l[i]);
            v[i] = std::round(v[i]);
        }
        bind();
    }
};

template <typename Call>
void in_cents(benchmark::State& state, Call call)
{
    const int n = static_cast<int>(state.range(0));
    Cents q(n);
    time_per_element(state, n, call);
}

}  // namespace

BENCHMARK_CAPTURE(in_cents, adx_14, [] { return adx(14); })->Arg(5000)->Arg(32000);
BENCHMARK_CAPTURE(in_cents, dx_14, [] { return dx(14); })->Arg(5000)->Arg(32000);
BENCHMARK_CAPTURE(in_cents, pdi_14, [] { return pdi(14); })->Arg(5000)->Arg(32000);

BENCHMARK_MAIN();
