// The six indicators of the screening benchmark one by one, on a random
// walk of 5,000 quotes: ns_per_element is one call's time over the number
// of quotes (the screen's indicator cost per quote is the sum of the six),
// best_ns_per_element the fastest call's.
#include "bench_quotes.h"
#include "indicators/indicators.h"
#include "indicators/steps.h"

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

// A kernel taken in steps: begin, then advance eight days at a time.
template <typename Call>
void steps(benchmark::State& state, Call call)
{
    one(state, call);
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

BENCHMARK_CAPTURE(steps, cci_20, [] {
    static CciScratch work;
    CciSteps s;
    int32_t N = run.active_length;
    cci_begin(s, run.h, run.l, run.c, N, 20, run.p, work);
    for (int32_t to = 8; to < N + 8; to += 8) cci_advance(s, to);
    return cci_value(s);
});
BENCHMARK_CAPTURE(steps, adx_14, [] {
    static AdxScratch work;
    AdxSteps s;
    int32_t N = run.active_length;
    adx_begin(s, run.h, run.l, run.c, N, 14, run.p, work);
    for (int32_t to = 8; to < N + 8; to += 8) adx_advance(s, to);
    return adx_value(s);
});

BENCHMARK_CAPTURE(steps, rsi_14, [] {
    RsiSteps s;
    int32_t N = run.active_length;
    rsi_begin(s, run.c, N, 14, run.p);
    for (int32_t to = 8; to < N + 8; to += 8) rsi_advance(s, to);
    return rsi_value(s);
});
BENCHMARK_CAPTURE(steps, mov_c_10_s, [] {
    MovSteps s;
    int32_t N = run.active_length;
    mov_begin(s, run.c, N, 10, false, run.p);
    for (int32_t to = 8; to < N + 8; to += 8) mov_advance(s, to);
    return mov_value(s);
});
BENCHMARK_CAPTURE(steps, mov_c_10_e, [] {
    MovSteps s;
    int32_t N = run.active_length;
    mov_begin(s, run.c, N, 10, true, run.p);
    for (int32_t to = 8; to < N + 8; to += 8) mov_advance(s, to);
    return mov_value(s);
});
BENCHMARK_CAPTURE(steps, macd, [] {
    MacdSteps s;
    int32_t N = run.active_length;
    macd_begin(s, run.c, N, run.p, run.p1);
    for (int32_t to = 8; to < N + 8; to += 8) macd_advance(s, to);
    return macd_value(s);
});
// rsi(14), both mov and macd of the screen advanced in turns, `block` days
// each, on results of their own: against the four built-ins one after the
// other (four_apart).
static std::vector<float> turn_results(4 * 5000);
template <int32_t block>
float four_in_turns()
{
    int32_t N = run.active_length;
    float* out = turn_results.data();
    RsiSteps r;
    MovSteps ms, me;
    MacdSteps m;
    rsi_begin(r, run.c, N, 14, out);
    mov_begin(ms, run.c, N, 10, false, out + N);
    mov_begin(me, run.c, N, 10, true, out + 2 * N);
    macd_begin(m, run.c, N, out + 3 * N, run.p1);
    for (int32_t to = block; to < N + block; to += block) {
        rsi_advance(r, to);
        mov_advance(ms, to);
        mov_advance(me, to);
        macd_advance(m, to);
    }
    return rsi_value(r) + mov_value(ms) + mov_value(me) + macd_value(m);
}
BENCHMARK_CAPTURE(steps, four_in_turns_of_8, four_in_turns<8>);
BENCHMARK_CAPTURE(steps, four_in_turns_of_16, four_in_turns<16>);
BENCHMARK_CAPTURE(steps, four_in_turns_of_32, four_in_turns<32>);
BENCHMARK_CAPTURE(one, four_apart, [] { return rsi(14) + mov(run.c, 10, 'S') + mov(run.c, 10, 'E') + macd(); });

BENCHMARK_MAIN();
