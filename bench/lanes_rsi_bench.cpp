// rsi(14) over eight securities of 5,000 quotes in cents: the built-in
// called for each security one after another, against one lane call for
// the eight.  ns_per_element is per quote per security (over 8 x 5,000),
// best_ns_per_element the fastest call's.  Also with one of the eight
// securities flat from its first quote to its last, over penny prices that
// rarely move (half cents, long suspensions), and over the first eight
// securities of the shared ASX directory padded with their last close to
// the longest, as the engine pads a group.
#include <sys/stat.h>

#include <cmath>
#include <string>

#include "bench_quotes.h"
#include "indicators/indicators.h"
#include "indicators/lanes.h"
#include "pml/datasource.h"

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

enum class Prices { moving, one_flat, penny, asx };

// Half-cent closes that move one day in ten, with suspensions of 1,500 to
// 3,250 days in six of the eight, through which the averages fall below
// the normal floats.
void penny(BenchQuotes& q, uint32_t seed, int k)
{
    BenchRandom random{seed};
    int level = 2 + k;
    const int from = 500 + 300 * k, still = k < 6 ? 1500 + 350 * k : 0;
    for (int i = 0; i < quotes; ++i) {
        if ((i < from || i >= from + still) && random.next() < 0.1f)
            level = std::max(1, level + (random.next() < 0.5f ? -1 : 1));
        q.c[i] = float(level) * 0.005f;
    }
}

// The first eight securities of the ASX directory, padded to the longest;
// false when it is missing.
bool asx(std::vector<BenchQuotes>& security, int32_t& N)
{
    const std::string dir = KEL_SHARED_DATA "/metastock/m-szalik_metastock-viewer/ASX-MiningA-D";
    struct stat info;
    if (stat(dir.c_str(), &info) != 0) return false;
    select_data_source(0);
    DirectoryHandle d = data_source.open_directory(dir.c_str());
    if (!d) return false;
    const int32_t most = 32767;
    std::vector<std::vector<float>> closes;
    std::vector<float> date(most), high(most), low(most), close(most), volume(most), open(most), interest(most);
    SecurityRecord record;
    while (closes.size() < LANES && data_source.read_security(d, &record) == 1) {
        SecurityHandle s = data_source.open_security(d, &record, record.master_position);
        if (!s) continue;
        data_source.security_info(s, &record);
        QuoteColumns to{date.data(), high.data(), low.data(), close.data(), volume.data(), open.data(), interest.data()};
        int32_t got = read_quote_columns(s, to, most);
        data_source.close_security(s);
        if (got >= 14) closes.emplace_back(close.begin(), close.begin() + got);
    }
    data_source.close_directory(d);
    if (closes.size() < LANES) return false;
    N = 0;
    for (const auto& c : closes) N = std::max<int32_t>(N, static_cast<int32_t>(c.size()));
    for (const auto& c : closes) {
        security.emplace_back(N);
        std::copy(c.begin(), c.end(), security.back().c.begin());
        std::fill(security.back().c.begin() + static_cast<long>(c.size()), security.back().c.end(), c.back());
    }
    return true;
}

// The eight securities of a case and their common length; false when the
// case's data is missing.
bool eight_of(Prices prices, std::vector<BenchQuotes>& security, int32_t& N)
{
    N = quotes;
    security.clear();
    if (prices == Prices::asx) return asx(security, N);
    if (prices != Prices::penny) {
        security = EightInCents(prices == Prices::one_flat).security;
        return true;
    }
    for (int k = 0; k < LANES; ++k) {
        security.emplace_back(quotes);
        penny(security.back(), 4242u + 13u * k, k);
    }
    return true;
}

void builtin_one_after_another(benchmark::State& state, Prices prices)
{
    std::vector<BenchQuotes> security;
    int32_t N = 0;
    if (!eight_of(prices, security, N)) {
        state.SkipWithError("no shared data");
        return;
    }
    EightInCents eight;
    eight.security = std::move(security);
    time_per_element(state, LANES * N, [&] {
        float sum = 0;
        for (auto& q : eight.security) {
            q.bind();
            sum += rsi(14);
        }
        return sum;
    });
}

void lanes_of_eight(benchmark::State& state, Prices prices)
{
    LaneKernel kernel = lane_kernels().rsi;
    if (!kernel) {
        state.SkipWithError("no lane kernel for rsi on this processor");
        return;
    }
    EightInCents eight;
    int32_t N = 0;
    if (!eight_of(prices, eight.security, N)) {
        state.SkipWithError("no shared data");
        return;
    }
    LaneCall call;
    call.count = LANES;
    call.N = N;
    call.n = 14;
    for (int k = 0; k < LANES; ++k) {
        call.a[k] = eight.security[k].c.data();
        call.p[k] = eight.security[k].p.data();
    }
    time_per_element(state, LANES * N, [&] { return kernel(call); });
}

}  // namespace

BENCHMARK_CAPTURE(builtin_one_after_another, moving, Prices::moving);
BENCHMARK_CAPTURE(lanes_of_eight, moving, Prices::moving);
BENCHMARK_CAPTURE(builtin_one_after_another, one_flat, Prices::one_flat);
BENCHMARK_CAPTURE(lanes_of_eight, one_flat, Prices::one_flat);
BENCHMARK_CAPTURE(builtin_one_after_another, penny, Prices::penny);
BENCHMARK_CAPTURE(lanes_of_eight, penny, Prices::penny);
BENCHMARK_CAPTURE(builtin_one_after_another, asx, Prices::asx);
BENCHMARK_CAPTURE(lanes_of_eight, asx, Prices::asx);

BENCHMARK_MAIN();
