// The six indicators of the screening benchmark one by one, on a random
// walk of 5,000 quotes: ns_per_element is one call's time over the number
// of quotes (the screen's indicator cost per quote is the sum of the six),
// best_ns_per_element the fastest call's.
#include "bench_quotes.h"
#include "indicators/indicators.h"

using namespace indicators;

namespace {

// A random walk of n quotes, bound to the run.
struct Walk : BenchQuotes {
    explicit Walk(int n) : BenchQuotes(n)
    {
        random_walk(*this, 12345, 50);
        bind();
    }
};

template <typename Call>
void one(benchmark::State& state, Call call)
{
    const int n = 5000;
    Walk w(n);
    time_per_element(state, n, call);
}

}  // namespace

BENCHMARK_CAPTURE(one, rsi_14, [] { return rsi(14); });
BENCHMARK_CAPTURE(one, mov_c_10_s, [] { return mov(run.c, 10, 'S'); });
BENCHMARK_CAPTURE(one, mov_c_10_e, [] { return mov(run.c, 10, 'E'); });
BENCHMARK_CAPTURE(one, cci_20, [] { return cci(20); });
BENCHMARK_CAPTURE(one, adx_14, [] { return adx(14); });
BENCHMARK_CAPTURE(one, macd, [] { return macd(); });
BENCHMARK_CAPTURE(one, six, [] {
    return rsi(14) + mov(run.c, 10, 'S') + mov(run.c, 10, 'E') + cci(20) + adx(14) + macd();
});

BENCHMARK_MAIN();
