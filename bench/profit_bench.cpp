// The profit test of one security end to end: the sample crossover script
// compiled once, then run_ticker (the plot pass and one execution per test
// day) on 1,000, 5,000 and 20,000 quotes.  The cost grows with the days
// squared, because every day's execution recomputes the averages over the
// quotes up to that day.  The journal is formatted but not shown.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_quotes.h"
#include "compiler/compiler.h"
#include "machine/errors.h"
#include "pmachine/pcode.h"
#include "pmachine/stacks.h"
#include "shell/run.h"

namespace {

const char* const script =
    "#profit_test long 10000\n"
    "fast : array;\n"
    "slow : array;\n"
    "fast := mov(c, 5, 's');\n"
    "slow := mov(c, 20, 's');\n"
    "plot ;\n"
    "stop long when c < (pt_price() * 0.97);\n"
    "buy when fast > slow and fast[-1] <= slow[-1];\n"
    "sell when fast < slow and fast[-1] >= slow[-1];\n";

long journal_bytes = 0;

void formatting_printer(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    journal_bytes += n;
}

struct Security : BenchQuotes {
    std::vector<std::vector<float>> temps;

    explicit Security(int n) : BenchQuotes(n), temps(10, std::vector<float>(n))
    {
        float price = 50;
        for (int i = 0; i < n; ++i) {
            price += 0.9f * std::sin(i * 0.21f) + 0.5f * std::cos(i * 1.37f);
            c[i] = o[i] = h[i] = l[i] = price;
            v[i] = 1000;
            dates[i] = 1000101.0f + static_cast<float>(i % 28);
        }
        bind();
        std::strcpy(run.current.symbol, "BENCH");
        std::strcpy(run.current.name, "BENCH");
        float* t[10];
        for (size_t i = 0; i < 10; ++i) t[i] = temps[i].data();
        set_intermediate_arrays(t, 9);
    }
    ~Security() { set_intermediate_arrays(nullptr, 9); }
};

void profit_test(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    char path[] = "/tmp/kel_profit_benchXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    std::ofstream(path) << script;

    install_engine_fast_paths();
    run = Run{};
    run.printer = formatting_printer;
    run.requested_quotes = static_cast<int16_t>(n);
    journal_bytes = 0;
    Security security(n);   // declared arrays are sized by the capacity at compile time
    if (compile_script(path, 9000) != 0) {
        state.SkipWithError("the script does not compile");
        std::remove(path);
        return;
    }
    for (auto _ : state) {
        run.look_back = 2;
        run.first_ticker = run.last_ticker = 1;
        run.quote_count = static_cast<int16_t>(n);
        try {
            run_ticker();
        } catch (const ScriptError&) {
            state.SkipWithError("the run failed");
            break;
        }
    }
    state.counters["days"] = n;
    state.counters["journal_bytes"] = static_cast<double>(journal_bytes) / static_cast<double>(state.iterations());
    state.counters["us_per_day"] = benchmark::Counter(
        static_cast<double>(n) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    free_perm_arrays();
    std::remove(path);
}

}  // namespace

BENCHMARK(profit_test)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
