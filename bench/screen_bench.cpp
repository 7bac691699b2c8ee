// The six indicators of the screening benchmark one by one, on a random
// walk of 5,000 quotes: ns_per_element is one call's time over the number
// of quotes (the screen's indicator cost per quote is the sum of the six).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "indicators/indicators.h"
#include "shell/run.h"

using namespace indicators;

namespace {

struct Walk {
    std::vector<float> o, h, l, c, v, oi, dates, p, p1;

    explicit Walk(int n) : o(n), h(n), l(n), c(n), v(n), oi(n), dates(n), p(n), p1(n)
    {
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / 16777216.0f;   // [0, 1)
        };
        float price = 50;
        for (int i = 0; i < n; ++i) {
            price *= 1 + (next() - 0.5f) * 0.04f;
            c[i] = price;
            o[i] = price * (1 + (next() - 0.5f) * 0.01f);
            h[i] = price * (1 + next() * 0.02f);
            l[i] = price * (1 - next() * 0.02f);
            v[i] = 1000 + next() * 100000;
        }
        run.o = o.data();
        run.h = h.data();
        run.l = l.data();
        run.c = c.data();
        run.v = v.data();
        run.oi = oi.data();
        run.dates = dates.data();
        run.p = p.data();
        run.p1 = p1.data();
        run.capacity = static_cast<int16_t>(n);
        run.quote_count = static_cast<int16_t>(n);
        run.active_length = static_cast<int16_t>(n);
    }
};

template <typename Call>
void one(benchmark::State& state, Call call)
{
    const int n = 5000;
    Walk w(n);
    double total_ns = 0, best_ns = 1e300;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(call());
        benchmark::ClobberMemory();
        double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        total_ns += ns;
        best_ns = std::min(best_ns, ns);
    }
    state.counters["ns_per_element"] = total_ns / (double(state.iterations()) * n);
    // The fastest call: on a shared machine the least disturbed one.
    state.counters["best_ns_per_element"] = best_ns / n;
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
