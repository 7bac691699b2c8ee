// One benchmark per indicator family on 5,000 and 32,000 quotes; each
// iteration runs the family's built-ins once.  ns_per_element is the time of
// one iteration divided by the number of quotes, best_ns_per_element the
// fastest iteration's.
#include <cmath>

#include "bench_quotes.h"
#include "indicators/indicators.h"
#include "shell/run.h"

using namespace indicators;

namespace {

// A smooth series of n quotes, bound to the run.
struct Quotes : BenchQuotes {
    explicit Quotes(int n) : BenchQuotes(n)
    {
        float price = 100;
        for (int i = 0; i < n; ++i) {
            price += 1.5f * std::sin(i * 0.37f) + 0.8f * std::cos(i * 1.91f);
            c[i] = price;
            o[i] = price - 0.3f;
            h[i] = price + 1 + std::fabs(std::sin(i * 0.11f));
            l[i] = price - 1 - std::fabs(std::cos(i * 0.13f));
            v[i] = 100000 + 5000 * std::sin(i * 0.5f);
        }
        bind();
    }
};

template <typename Family>
void family(benchmark::State& state, Family calls)
{
    const int n = static_cast<int>(state.range(0));
    Quotes q(n);
    time_per_element(state, n, calls);
}

void arith(benchmark::State& state)
{
    static float two = 2;
    family(state, [] {
        float* a = run.c;
        float* b = run.h;
        return add(a, b) + sub(a, b) + mul(a, b) + indicators::div(a, b) + mulby(a, &two) + divby(a, &two) +
               neg(a) + cum(a) + sum(a, 20) + hhv(a, 20) + llv(a, 20) + mid(a, 10) + isect(a, b) + over(a, b);
    });
}

void averages(benchmark::State& state)
{
    family(state, [] {
        float* a = run.c;
        return mov(a, 10, 'S') + mov(a, 10, 'W') + mov(a, 10, 'E') + mo(10) + roc(a, 10, '%') + rsi(14) +
               stoch(14, 3) + cci(20) + macd() + macdtrigger();
    });
}

void dirmove(benchmark::State& state)
{
    // adxr runs adx, dx, pdi and mdi; pdi and mdi again on their own.
    family(state, [] { return pdi(14) + mdi(14) + adxr(14); });
}

void volume(benchmark::State& state)
{
    family(state, [] { return mp() + ad() + co() + obv() + pvi() + nvi() + vol(10, 10); });
}

void regression_family(benchmark::State& state)
{
    static float step = 0.02f, max = 0.2f;
    family(state, [] {
        float r = linreg(run.c, 0, 0) + slope(run.p) + angle(run.p) + corrcoef() + linreg(run.c, -50, 0);
        return r + sar(&step, &max);
    });
}

}  // namespace

BENCHMARK(arith)->Arg(5000)->Arg(32000);
BENCHMARK(averages)->Arg(5000)->Arg(32000);
BENCHMARK(dirmove)->Arg(5000)->Arg(32000);
BENCHMARK(volume)->Arg(5000)->Arg(32000);
BENCHMARK(regression_family)->Name("regression")->Arg(5000)->Arg(32000);

BENCHMARK_MAIN();
