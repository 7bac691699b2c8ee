// Reading one MetaStock security of 5,000 seven-field quotes into the quote
// columns, as the run driver does for every security: opening MASTER's
// record and Fn.DAT, reading, decoding, scattering, closing.  ns_per_element
// is per quote; "wide" and "words" are the two decodes (the file is in the
// page cache after the first call, as in a run over a warm directory).
#include "bench_quotes.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "pml/mspio.h"

namespace {

constexpr int QUOTES = 5000;

// A directory of one security, made once and removed at exit.
struct Directory {
    std::string path;
    Directory()
    {
        char name[] = "/tmp/kel-read-bench-XXXXXX";
        path = mkdtemp(name) ? name : "";
        MspMaster* m = msp_create_master(path.c_str());
        if (!m) return;
        SecurityRecord record;
        std::snprintf(record.symbol, sizeof record.symbol, "WALK");
        std::snprintf(record.name, sizeof record.name, "WALK");
        record.field_count = 7;
        record.period = 'D';
        MspFile* f = msp_add_security(m, &record);
        uint32_t seed = 12345;
        float price = 50;
        for (int i = 0; i < QUOTES && f; ++i) {
            seed = seed * 1664525u + 1013904223u;
            price *= 1 + (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.04f;
            QuoteRecord q{static_cast<float>(900101 + i), price * 1.01f, price * 0.99f, price,
                          static_cast<float>(1000 + (seed >> 20)), price * 1.001f, 0};
            msp_write_file(f, &q);
        }
        if (f) msp_close_file(f);
        msp_close_master(m);
    }
    ~Directory()
    {
        std::system(("rm -rf '" + path + "'").c_str());
    }
};

void read_security(benchmark::State& state, bool wide)
{
    static Directory directory;
    BenchQuotes quotes(QUOTES);
    QuoteColumns to{quotes.dates.data(), quotes.h.data(), quotes.l.data(), quotes.c.data(),
                    quotes.v.data(),     quotes.o.data(), quotes.oi.data()};
    mspio.wide_decode = wide && msp_wide_decode_available();
    MspMaster* m = msp_open_master(directory.path.c_str());
    if (!m) {
        state.SkipWithError("no benchmark directory");
        return;
    }
    SecurityRecord record;
    msp_read_master(m, &record);
    time_per_element(state, QUOTES, [&] {
        MspFile* f = msp_open_file(m, &record, record.master_position);
        int32_t got = f ? msp_read_quotes(f, to, QUOTES) : 0;
        if (f) msp_close_file(f);
        return got;
    });
    msp_close_master(m);
}

}  // namespace

BENCHMARK_CAPTURE(read_security, wide, true);
BENCHMARK_CAPTURE(read_security, words, false);

BENCHMARK_MAIN();
