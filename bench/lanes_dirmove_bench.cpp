// adx(14) of eight securities of 5,000 quotes in cents: the built-in called
// for each of the eight one after another, and the lane kernel computing the
// eight at once.  ns_per_element is over 8 x 5,000 quotes, so the two figures
// compare as the time per quote of one security.  Argument 1 makes one of the
// eight securities' prices constant (a security not traded), whose smoothed
// values are all 0.
//
// adx_14_asx: the first eight securities of the shared data's ASX directory
// (penny stocks in half cents, often flat for days), as the engine takes
// them: the built-in over each security's own quotes, the lanes over the
// eight padded with their last quotes to the longest.  ns_per_element is
// over the eight's own quotes for both.  Argument 1 takes generated penny
// stocks in half cents instead (flat most days, and still for their last
// years), which need no shared data.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_quotes.h"
#include "indicators/indicators.h"
#include "indicators/lanes.h"
#include "pml/datasource.h"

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

// Eight penny stocks: each security's own quotes, and its copy padded to
// the longest of the eight.
struct Pennies {
    std::vector<BenchQuotes> own, padded;
    int total = 0;   // the eight's own quotes

    void add(const std::vector<float>& h, const std::vector<float>& l, const std::vector<float>& c)
    {
        own.emplace_back(int(c.size()));
        own.back().h = h, own.back().l = l, own.back().c = c;
        total += int(c.size());
    }

    void pad()
    {
        size_t N = 0;
        for (const BenchQuotes& q : own) N = std::max(N, q.c.size());
        for (const BenchQuotes& q : own) {
            padded.emplace_back(int(N));
            BenchQuotes& p = padded.back();
            std::copy(q.h.begin(), q.h.end(), p.h.begin());
            std::copy(q.l.begin(), q.l.end(), p.l.begin());
            std::copy(q.c.begin(), q.c.end(), p.c.begin());
            std::fill(p.h.begin() + q.h.size(), p.h.end(), q.h.back());
            std::fill(p.l.begin() + q.l.size(), p.l.end(), q.l.back());
            std::fill(p.c.begin() + q.c.size(), p.c.end(), q.c.back());
        }
    }
};

// The first eight securities of at least 28 quotes of the ASX directory;
// false when it is missing.
bool asx_pennies(Pennies& e)
{
    const std::string dir = std::string(KEL_SHARED_DATA) + "/metastock/m-szalik_metastock-viewer/ASX-MiningA-D";
    if (!std::filesystem::exists(dir)) return false;
    select_data_source(0);
    DirectoryHandle d = data_source.open_directory(dir.c_str());
    if (!d) return false;
    SecurityRecord record;
    while (e.own.size() < LANES && data_source.read_security(d, &record) == 1) {
        SecurityHandle security = data_source.open_security(d, &record, record.master_position);
        if (!security) continue;
        data_source.security_info(security, &record);
        std::vector<float> h, l, c;
        QuoteRecord q;
        while (data_source.read_quote(security, &q)) h.push_back(q.high), l.push_back(q.low), c.push_back(q.close);
        data_source.close_security(security);
        if (c.size() >= 28) e.add(h, l, c);
    }
    data_source.close_directory(d);
    return e.own.size() == LANES;
}

// Generated penny stocks in half cents: a move of a half cent on one day in
// ten, h = l = c otherwise, and for the last of the 5,000 days none at all
// from a day of each security's own.
void generated_pennies(Pennies& e)
{
    for (int k = 0; k < LANES; ++k) {
        BenchRandom random{uint32_t(99 + 31 * k)};
        std::vector<float> h, l, c;
        int halves = 4 + k, still = 1500 + 400 * k;
        for (int i = 0; i < quotes; ++i) {
            float up = 0;
            if (i < still && random.next() < 0.1f) {
                halves = std::max(1, halves + (random.next() < 0.5f ? -1 : 1));
                up = random.next() < 0.5f ? 0.005f : 0;
            }
            c.push_back(float(halves) * 0.005f), h.push_back(c.back() + up), l.push_back(c.back());
        }
        e.add(h, l, c);
    }
}

bool pennies_of(benchmark::State& state, Pennies& e)
{
    if (state.range(0) != 0) {
        generated_pennies(e);
    } else if (!asx_pennies(e)) {
        state.SkipWithError("no shared MetaStock data");
        return false;
    }
    e.pad();
    return true;
}

void pennies_built_in(benchmark::State& state)
{
    Pennies e;
    if (!pennies_of(state, e)) return;
    time_per_element(state, e.total, [&] {
        float sum = 0;
        for (BenchQuotes& q : e.own) {
            q.bind();
            sum += adx(14);
        }
        return sum;
    });
}

void pennies_lanes(benchmark::State& state)
{
    LaneKernel kernel = lane_kernels().adx;
    if (!kernel) {
        state.SkipWithError("no adx lane kernel on this processor");
        return;
    }
    Pennies e;
    if (!pennies_of(state, e)) return;
    LaneCall call;
    call.count = LANES;
    call.N = int32_t(e.padded[0].c.size());
    call.n = 14;
    for (int k = 0; k < LANES; ++k) {
        call.h[k] = e.padded[k].h.data();
        call.l[k] = e.padded[k].l.data();
        call.c[k] = e.padded[k].c.data();
        call.p[k] = e.padded[k].p.data();
    }
    time_per_element(state, e.total, [&] { return kernel(call); });
}

}  // namespace

BENCHMARK(pennies_built_in)->Name("adx_14_asx/built_in_one_after_another")->ArgName("generated")->Arg(0)->Arg(1);
BENCHMARK(pennies_lanes)->Name("adx_14_asx/lanes")->ArgName("generated")->Arg(0)->Arg(1);
BENCHMARK(built_in_one_after_another)->Name("adx_14/built_in_one_after_another")->ArgName("flat")->Arg(0)->Arg(1);
BENCHMARK(lanes)->Name("adx_14/lanes")->ArgName("flat")->Arg(0)->Arg(1);

BENCHMARK_MAIN();
