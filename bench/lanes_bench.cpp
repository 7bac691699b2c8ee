// The lane kernels against their built-ins: eight securities, the built-in
// called for each one after another against one lane call for the eight.
// ns_per_element is per quote per security (the time over 8 x N),
// best_ns_per_element the fastest call's.  The securities (5,000 quotes)
// are random walks in cents; in `one_flat` the fourth never moves (a
// security not traded, whose smoothed values are all 0); in `pennies` all
// eight are quoted in half cents, move one day in ten, and six of them are
// suspended for 1,500 to 3,250 days, through which the averages fall below
// the normal floats; `asx` is the first eight securities of the shared ASX
// directory (penny stocks of 92 to 5,000 quotes), the shorter ones padded
// to the longest as a group pads them, with their own quotes read back and
// forth from their last.  The `_short` cases are the random walks in cents
// cut to 100 quotes, where what a call costs whatever its length shows;
// `pad` is the padding of one column of a short member to the longest's
// length, per day padded.  The group's cost model is made of these figures
// (docs/performance.md).  KEL_LANES_TARGET=avx2 times the AVX2 kernels
// on a processor that has AVX-512 too.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bench_quotes.h"
#include "indicators/indicators.h"
#include "fast/lanes.h"
#include "pml/datasource.h"
#include "shell/startup.h"

using namespace indicators;

namespace {

constexpr int quotes = 5000;

[[maybe_unused]] const bool options_read = (read_engine_options(), true);

constexpr int short_quotes = 100;

enum class Prices { CENTS, ONE_FLAT, PENNIES, ASX, SHORT };

// a[N..] := a[N-2], a[N-3], .. a[0], a[1], .. a[N-1], a[N-2], .. (the
// engine's padding).
void pad(std::vector<float>& a, size_t N)
{
    for (size_t i = N; i < a.size();) {
        for (size_t j = N - 1; j-- > 0 && i < a.size();) a[i++] = a[j];
        for (size_t j = 1; j < N && i < a.size(); ++j) a[i++] = a[j];
    }
}

// The first eight securities of the shared ASX directory with at least 30
// quotes, padded to the longest; false when the directory is missing.
bool asx(std::vector<BenchQuotes>& q)
{
    const std::string dir = KEL_SHARED_DATA "/metastock/m-szalik_metastock-viewer/ASX-MiningA-D";
    struct stat info;
    if (stat(dir.c_str(), &info) != 0) return false;
    select_data_source(0);
    DirectoryHandle d = data_source.open_directory(dir.c_str());
    if (!d) return false;
    constexpr int32_t most = 5000;
    std::vector<BenchQuotes> read;
    std::vector<int32_t> length;
    SecurityRecord record;
    while (read.size() < LANES && data_source.read_security(d, &record) == 1) {
        SecurityHandle s = data_source.open_security(d, &record, record.master_position);
        if (!s) continue;
        data_source.security_info(s, &record);
        if (record.record_count > most) data_source.seek_quotes(s, static_cast<int16_t>(record.record_count - most), 0);
        BenchQuotes b(most);
        QuoteColumns to{b.dates.data(), b.h.data(), b.l.data(), b.c.data(), b.v.data(), b.o.data(), b.oi.data()};
        int32_t got = read_quote_columns(s, to, most);
        data_source.close_security(s);
        if (got < 30) continue;
        read.push_back(std::move(b));
        length.push_back(got);
    }
    data_source.close_directory(d);
    if (read.size() < LANES) return false;
    const int32_t N = *std::max_element(length.begin(), length.end());
    for (size_t k = 0; k < read.size(); ++k) {
        q.emplace_back(N);
        for (auto column : {&BenchQuotes::o, &BenchQuotes::h, &BenchQuotes::l, &BenchQuotes::c}) {
            std::copy_n((read[k].*column).begin(), length[k], (q.back().*column).begin());
            pad(q.back().*column, static_cast<size_t>(length[k]));
        }
    }
    return true;
}

// The eight securities of a case, all of the same length; false when the
// case's data is missing.
bool eight_of(Prices prices, std::vector<BenchQuotes>& q)
{
    if (prices == Prices::ASX) return asx(q);
    auto cents = [](float x) { return std::round(x * 100) / 100; };
    for (int k = 0; k < LANES; ++k) {
        q.emplace_back(prices == Prices::SHORT ? short_quotes : quotes);
        BenchQuotes& s = q.back();
        if (prices != Prices::PENNIES) {
            random_walk(s, 4242u + 17u * uint32_t(k), 5.0f + 9.0f * float(k), 0.01f);
            for (std::vector<float>* a : {&s.o, &s.h, &s.l, &s.c})
                for (float& x : *a) x = prices == Prices::ONE_FLAT && k == 3 ? 7.25f : cents(x);
            continue;
        }
        BenchRandom random{4242u + 13u * uint32_t(k)};
        int level = 2 + k;
        const int from = 500 + 300 * k, still = k < 6 ? 1500 + 350 * k : 0;
        for (int i = 0; i < quotes; ++i) {
            if ((i < from || i >= from + still) && random.next() < 0.1f)
                level = std::max(1, level + (random.next() < 0.5f ? -1 : 1));
            s.o[i] = s.h[i] = s.l[i] = s.c[i] = float(level) * 0.005f;
            if (random.next() < 0.5f && (i < from || i >= from + still)) s.h[i] += 0.005f;   // a day's range
        }
    }
    return true;
}

struct Kernel {
    float (*built_in)();              // over the run's arrays
    LaneKernel LaneKernels::*lanes;
    int16_t n;
};

const Kernel mov_s{[] { return mov(run.c, 10, 'S'); }, &LaneKernels::mov_simple, 10};
const Kernel mov_e{[] { return mov(run.c, 10, 'E'); }, &LaneKernels::mov_exponential, 10};
const Kernel macd_{[] { return macd(); }, &LaneKernels::macd, 0};
const Kernel rsi_14{[] { return rsi(14); }, &LaneKernels::rsi, 14};
const Kernel cci_20{[] { return cci(20); }, &LaneKernels::cci, 20};
const Kernel adx_14{[] { return adx(14); }, &LaneKernels::adx, 14};

void built_in_one_after_another(benchmark::State& state, const Kernel& kernel, Prices prices)
{
    std::vector<BenchQuotes> eight;
    if (!eight_of(prices, eight)) {
        state.SkipWithError("no shared data");
        return;
    }
    time_per_element(state, LANES * static_cast<int>(eight[0].c.size()), [&] {
        float sum = 0;
        for (BenchQuotes& q : eight) {
            q.bind();
            sum += kernel.built_in();
        }
        return sum;
    });
}

// One column of 100 quotes padded to 5,000, as a group pads a short
// member's for its longest.
void pad_column(benchmark::State& state)
{
    std::vector<float> a(quotes);
    BenchRandom random{77u};
    for (int i = 0; i < short_quotes; ++i) a[size_t(i)] = 1 + random.next();
    time_per_element(state, quotes - short_quotes, [&] {
        pad(a, short_quotes);
        return a.back();
    });
}

// With last_only, the lane call that gives each lane's value only.
void lanes_of_eight(benchmark::State& state, const Kernel& kernel, Prices prices, bool last_only = false)
{
    LaneKernel lanes = lane_kernels().*kernel.lanes;
    std::vector<BenchQuotes> eight;
    if (!lanes || !eight_of(prices, eight)) {
        state.SkipWithError(lanes ? "no shared data" : "no lane kernel on this processor");
        return;
    }
    LaneCall call;
    call.count = LANES;
    call.N = static_cast<int32_t>(eight[0].c.size());
    call.n = kernel.n;
    call.last_only = last_only;
    for (int k = 0; k < LANES; ++k) {
        BenchQuotes& q = eight[size_t(k)];
        call.a[k] = call.c[k] = q.c.data();
        call.h[k] = q.h.data();
        call.l[k] = q.l.data();
        call.p[k] = q.p.data();
        call.p1[k] = q.p1.data();
    }
    time_per_element(state, LANES * call.N, [&] { return lanes(call); });
}

}  // namespace

#define KEL_LANES_BENCH(name, kernel)                                                      \
    BENCHMARK_CAPTURE(built_in_one_after_another, name, kernel, Prices::CENTS);            \
    BENCHMARK_CAPTURE(lanes_of_eight, name, kernel, Prices::CENTS);                        \
    BENCHMARK_CAPTURE(built_in_one_after_another, name##_one_flat, kernel, Prices::ONE_FLAT); \
    BENCHMARK_CAPTURE(lanes_of_eight, name##_one_flat, kernel, Prices::ONE_FLAT);          \
    BENCHMARK_CAPTURE(built_in_one_after_another, name##_pennies, kernel, Prices::PENNIES); \
    BENCHMARK_CAPTURE(lanes_of_eight, name##_pennies, kernel, Prices::PENNIES);            \
    BENCHMARK_CAPTURE(built_in_one_after_another, name##_asx, kernel, Prices::ASX);        \
    BENCHMARK_CAPTURE(lanes_of_eight, name##_asx, kernel, Prices::ASX)

// The lane call for each lane's value only, over the same prices.
#define KEL_LANES_LAST_BENCH(name, kernel)                                                        \
    BENCHMARK_CAPTURE(lanes_of_eight, name##_last_only, kernel, Prices::CENTS, true);             \
    BENCHMARK_CAPTURE(lanes_of_eight, name##_one_flat_last_only, kernel, Prices::ONE_FLAT, true); \
    BENCHMARK_CAPTURE(lanes_of_eight, name##_pennies_last_only, kernel, Prices::PENNIES, true);   \
    BENCHMARK_CAPTURE(lanes_of_eight, name##_asx_last_only, kernel, Prices::ASX, true)

// The same over 100 quotes.
#define KEL_LANES_SHORT_BENCH(name, kernel)                                                  \
    BENCHMARK_CAPTURE(built_in_one_after_another, name##_short, kernel, Prices::SHORT);      \
    BENCHMARK_CAPTURE(lanes_of_eight, name##_short, kernel, Prices::SHORT);                  \
    BENCHMARK_CAPTURE(lanes_of_eight, name##_short_last_only, kernel, Prices::SHORT, true)

KEL_LANES_BENCH(mov_c_10_s, mov_s);
KEL_LANES_LAST_BENCH(mov_c_10_s, mov_s);
KEL_LANES_BENCH(mov_c_10_e, mov_e);
KEL_LANES_LAST_BENCH(mov_c_10_e, mov_e);
KEL_LANES_BENCH(macd, macd_);
KEL_LANES_LAST_BENCH(macd, macd_);
KEL_LANES_BENCH(rsi_14, rsi_14);
KEL_LANES_LAST_BENCH(rsi_14, rsi_14);
KEL_LANES_BENCH(cci_20, cci_20);
KEL_LANES_LAST_BENCH(cci_20, cci_20);
KEL_LANES_BENCH(adx_14, adx_14);
KEL_LANES_LAST_BENCH(adx_14, adx_14);
KEL_LANES_SHORT_BENCH(mov_c_10_s, mov_s);
KEL_LANES_SHORT_BENCH(mov_c_10_e, mov_e);
KEL_LANES_SHORT_BENCH(macd, macd_);
KEL_LANES_SHORT_BENCH(rsi_14, rsi_14);
KEL_LANES_SHORT_BENCH(cci_20, cci_20);
KEL_LANES_SHORT_BENCH(adx_14, adx_14);
BENCHMARK(pad_column);

BENCHMARK_MAIN();
