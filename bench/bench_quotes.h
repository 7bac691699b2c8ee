// What the indicator micro-benchmarks share: quote arrays handed to the
// built-ins through the run state, and the timing of one call per iteration.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "shell/run.h"

// The benchmarks' reproducible random numbers: a linear congruential
// generator from `seed`, next() in [0, 1) from its top 24 bits.
struct BenchRandom {
    uint32_t seed;

    float next()
    {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    }
};

// n quotes of the benchmark's own making; bind() makes them the run's
// quote arrays, all n of them active.
struct BenchQuotes {
    std::vector<float> o, h, l, c, v, oi, dates, p, p1;

    explicit BenchQuotes(int n) : o(n), h(n), l(n), c(n), v(n), oi(n), dates(n), p(n), p1(n) {}

    void bind()
    {
        run.o = o.data();
        run.h = h.data();
        run.l = l.data();
        run.c = c.data();
        run.v = v.data();
        run.oi = oi.data();
        run.dates = dates.data();
        run.p = p.data();
        run.p1 = p1.data();
        int16_t n = static_cast<int16_t>(c.size());
        run.capacity = n;
        run.quote_count = n;
        run.active_length = n;
    }
};

// A random walk of q's length from `start`: each close up to 2 % from the
// last (never below `least`), the open, high and low about it, a volume.
inline void random_walk(BenchQuotes& q, uint32_t seed, float start, float least = 0)
{
    BenchRandom random{seed};
    float price = start;
    for (size_t i = 0; i < q.c.size(); ++i) {
        price = std::max(least, price * (1 + (random.next() - 0.5f) * 0.04f));
        q.c[i] = price;
        q.o[i] = price * (1 + (random.next() - 0.5f) * 0.01f);
        q.h[i] = price * (1 + random.next() * 0.02f);
        q.l[i] = price * (1 - random.next() * 0.02f);
        q.v[i] = 1000 + random.next() * 100000;
    }
}

// Runs calls() once per iteration over n quotes: ns_per_element is the mean
// call's time over n, best_ns_per_element the fastest call's (the least
// disturbed on a shared machine).
template <typename Calls>
void time_per_element(benchmark::State& state, int n, Calls calls)
{
    double total_ns = 0, best_ns = 1e300;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(calls());
        benchmark::ClobberMemory();
        double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        total_ns += ns;
        best_ns = std::min(best_ns, ns);
    }
    state.counters["ns_per_element"] = total_ns / (double(state.iterations()) * n);
    state.counters["best_ns_per_element"] = best_ns / n;
}
