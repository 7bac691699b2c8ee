// A screen's calls computed for a group of securities together, against
// every call computed at its own time, one security after another
// (engine_options.one_by_one): every script prints exactly the same both
// ways.  Each run is the real engine and run driver over the bundled sample
// data (and a real directory of the shared data, where it is), once with
// the lane kernels this processor has and once with stand-ins that compute
// each lane with the built-in itself, so that the group's reading, serving
// and fallbacks are proved whatever kernels exist.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/env.h"
#include "common/options.h"
#include "common/processor.h"
#include "golden/kel_run.h"
#include "indicators/indicators.h"
#include "fast/lanes.h"
#include "fast/group.h"
#include "fast/facts.h"
#include "fast/prefix.h"
#include "shell/startup.h"

namespace {

using indicators::LaneCall;

// Computes each lane with `builtin` over the lane's arrays, as the run
// state would hand them to it; leaves the lanes in `undone` undone.
uint32_t undone = 0;

template <typename Builtin>
uint32_t each_lane(LaneCall& call, Builtin builtin)
{
    const Run saved = run;
    uint32_t done = 0;
    for (int32_t lane = 0; lane < call.count; ++lane) {
        if (undone >> lane & 1) continue;
        run.h = const_cast<float*>(call.h[lane]);
        run.l = const_cast<float*>(call.l[lane]);
        run.c = const_cast<float*>(call.c[lane]);
        run.p = call.p[lane];
        run.p1 = call.p1[lane] ? call.p1[lane] : call.p[lane];
        run.active_length = static_cast<int16_t>(call.N);
        run.look_back = INT16_MIN;
        builtin(call, lane);
        call.look_back = run.look_back;
        done |= 1u << lane;
    }
    run = saved;
    return done;
}

const indicators::LaneKernels by_builtin = {
    .mov_simple = [](LaneCall& c) {
        return each_lane(c, [](LaneCall& c, int k) { indicators::mov(const_cast<float*>(c.a[k]), c.n, 'S'); });
    },
    .mov_exponential = [](LaneCall& c) {
        return each_lane(c, [](LaneCall& c, int k) { indicators::mov(const_cast<float*>(c.a[k]), c.n, 'E'); });
    },
    .macd = [](LaneCall& c) { return each_lane(c, [](LaneCall&, int) { indicators::macd(); }); },
    .rsi = [](LaneCall& c) { return each_lane(c, [](LaneCall& c, int) { indicators::rsi(c.n); }); },
    .cci = [](LaneCall& c) { return each_lane(c, [](LaneCall& c, int) { indicators::cci(c.n); }); },
    .adx = [](LaneCall& c) { return each_lane(c, [](LaneCall& c, int) { indicators::adx(c.n); }); },
};

// The values a script can read of each call, and each call's result again
// computed at its own time after the straight run: any difference of any
// element prints a line.
const char* const every_value =
    "r : array;\ns : array;\ne : array;\nk : array;\nd : array;\nm : array;\n"
    "r := rsi(14);\ns := mov(c, 10, 's');\ne := mov(c, 10, 'E');\nk := cci(20);\nd := adx(14);\nm := macd();\n"
    "writeln(ticker, r, s, e, k, d, m, p, p1, r[1], k[40], d[-1], m[30], macdtrigger(), last_ticker);\n"
    "t : array;\nt := p1;\n"
    "x := cum(mul(sub(r, rsi(14)), sub(r, rsi(14))));\nif x > 0 then writeln('rsi differs');\n"
    "x := cum(mul(sub(s, mov(c, 10, 's')), sub(s, mov(c, 10, 's'))));\nif x > 0 then writeln('mov s differs');\n"
    "x := cum(mul(sub(e, mov(c, 10, 'e')), sub(e, mov(c, 10, 'e'))));\nif x > 0 then writeln('mov e differs');\n"
    "x := cum(mul(sub(k, cci(20)), sub(k, cci(20))));\nif x > 0 then writeln('cci differs');\n"
    "x := cum(mul(sub(d, adx(14)), sub(d, adx(14))));\nif x > 0 then writeln('adx differs');\n"
    "x := cum(mul(sub(m, macd()), sub(m, macd())));\nif x > 0 then writeln('macd differs');\n"
    "w := macd();\nx := cum(mul(sub(t, p1), sub(t, p1)));\nif x > 0 then writeln('signal differs');\n";

struct Case {
    const char* name;
    std::string script;
};

const Case cases[] = {
    {"every value", every_value},
    {"the benchmark's screen",
     "r := rsi(14);\ns := mov(c, 10, 's');\ne := mov(c, 10, 'e');\nk := cci(20);\nd := adx(14);\n"
     "m := macd();\nsortout(ticker, r, s, e, k, d, m);\nif last_ticker then sortprint('%s %f %f %f %f %f %f');\n"},
    // Periods at the edges (the data's 400 quotes among them), the same
    // kind twice, every quote array averaged, a weighted average among
    // them (computed at its own time) and a letter kel refuses.
    {"periods and arrays",
     "a : array;\nb : array;\na := cci(5);\nb := cci(399);\nx := cci(400);\ny := adx(1);\nz := adx(200);\n"
     "u := adx(201);\nq := rsi(1);\nw := rsi(2);\nf := rsi(0);\ng := mov(h, 1, 's');\nj := mov(l, 400, 'e');\n"
     "jj := mov(o, 401, 'E');\nvv := mov(v, 3, 'S');\noo := mov(oi, 7, 'w');\nm := macd();\nn := cci(-2);\n"
     "writeln(ticker, a, b, x, y, z, u, q, w, f, g, j, jj, vv, oo, m, n, p, p1, a[3], b[-1]);\n"
     "zz := mov(c, 5, 'x');\n"},
    // The straight run ends at the first other statement: what follows
    // is computed at its own time, after a write into the quotes.
    {"a write after the run",
     "r := rsi(5);\ns := mov(c, 3, 's');\nc[3] := 1000;\nt := rsi(5);\nu := mov(c, 3, 's');\n"
     "writeln(r, s, t, u, p);\n"},
    // p and p1 named nowhere: a served call need not write them, but
    // macdtrigger reads p1, and writeln prints what the calls returned.
    {"p1 read by macdtrigger", "m := macd();\nr := rsi(14);\nt := macdtrigger();\nwriteln(ticker, m, r, t);\n"},
    {"p and p1 named nowhere", "m := macd();\nr := rsi(14);\nk := cci(20);\nwriteln(ticker, m, r, k, m[-3], k[1]);\n"},
    // A string where a period belongs: the call as written reports it.
    {"a string period", "r := rsi('x');\nwriteln(r);\n"},
    // A run that ends in the turn of a group's member, before the others'
    // (the next case's runs start from what it left).
    {"an error in a member's turn",
     "r := rsi(14);\ns := mov(c, 10, 's');\nwriteln(ticker, r, s);\n"
     "if ticker = 'ECHO' then z := mov(c, 5, 'x');\n"},
};

struct Both {
    std::string one_by_one, grouped;
    int64_t served = 0;   // calls the second run served from a group's computation
};

class GroupCallsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = indicators::lane_kernels();
        links_.link("data", KEL_SOURCE_DIR "/samples/data");
        const std::string asx = KEL_SHARED_DATA "/metastock/m-szalik_metastock-viewer/ASX-MiningA-D";
        if (std::filesystem::is_directory(asx)) links_.link("asx", asx);
        links_.enter();
    }
    void TearDown() override
    {
        indicators::lane_kernels() = saved_;
        undone = 0;
    }

    Both both(const std::string& script_text, const std::string& directory, int16_t quotes,
              const char* list = nullptr)
    {
        const std::string path = links_.dir() + "/s.kel";
        std::ofstream(path, std::ios::binary) << script_text;
        Both r;
        ScopedOptions kept;
        engine_options.one_by_one = true;
        r.one_by_one = kel_run::run_script(path, directory, quotes, list);
        engine_options.one_by_one = false;
        group_calls.served = 0;
        r.grouped = kel_run::run_script(path, directory, quotes, list);
        r.served = group_calls.served;
        return r;
    }

    // Every case over the sample (several MAX_QUOTES, so that securities
    // of different lengths share a group), through a ticker list, and over
    // a real directory; the calls served.
    int64_t compare_all()
    {
        int64_t served = 0;
        auto check = [&](const Both& r) {
            EXPECT_TRUE(r.one_by_one == r.grouped)
                << r.one_by_one.substr(0, 600) << "\n---\n" << r.grouped.substr(0, 600);
            EXPECT_EQ(r.grouped.find("differs"), std::string::npos) << r.grouped.substr(0, 600);
            served += r.served;
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (int16_t quotes : {400, 60, 26, 2}) {
                SCOPED_TRACE(quotes);
                check(both(c.script, "data", quotes));
            }
            check(both(c.script, "data", 400, KEL_SOURCE_DIR "/samples/demo.tck"));
            if (has_asx()) check(both(c.script, "asx", 5000));
        }
        return served;
    }

    bool has_asx() const { return std::filesystem::exists(links_.dir() + "/asx"); }

    indicators::LaneKernels saved_;
    kel_run::DataLinks links_;
};

TEST_F(GroupCallsTest, ScreensPrintTheSameWithTheBuiltinsInTheLanes)
{
    indicators::lane_kernels() = by_builtin;
    EXPECT_GT(compare_all(), 0)
        << "no call was served: the comparison proves nothing";
}

TEST_F(GroupCallsTest, ScreensPrintTheSameWithThisProcessorsKernels)
{
    compare_all();
}

// Which calls go into lanes is fixed by the script, the group and the
// kernels this processor has, never by how long anything takes: with
// kernels twenty times as slow, the same screen over the same data makes
// the same lane calls and serves the same calls.
template <indicators::LaneKernel indicators::LaneKernels::*kernel>
uint32_t slowly(LaneCall& call)
{
    uint32_t done = 0;
    for (int i = 0; i < 20; ++i) done = (by_builtin.*kernel)(call);
    return done;
}

TEST_F(GroupCallsTest, TheLanesTakenDoNotDependOnHowLongTheCallsTake)
{
    using indicators::LaneKernels;
    const LaneKernels slow = {
        .mov_simple = slowly<&LaneKernels::mov_simple>,
        .mov_exponential = slowly<&LaneKernels::mov_exponential>,
        .macd = slowly<&LaneKernels::macd>,
        .rsi = slowly<&LaneKernels::rsi>,
        .cci = slowly<&LaneKernels::cci>,
        .adx = slowly<&LaneKernels::adx>,
    };
    ScopedOptions kept;
    engine_options.one_by_one = false;   // also in the suite's run with the switches on
    const std::string path = links_.dir() + "/screen.kel";
    std::ofstream(path) << cases[1].script;
    struct Taken {
        int64_t lane_calls, served;
        std::string printed;
    };
    auto taken = [&](const LaneKernels& kernels, const std::string& directory, int16_t quotes) {
        indicators::lane_kernels() = kernels;
        group_calls.lane_calls = group_calls.served = 0;
        std::string printed = kel_run::run_script(path, directory, quotes);
        return Taken{group_calls.lane_calls, group_calls.served, printed};
    };
    std::vector<std::pair<std::string, int16_t>> data = {{"data", 400}, {"data", 60}};
    if (has_asx()) data.emplace_back("asx", 5000);   // securities of 92 to 5,000 quotes
    for (const auto& [directory, quotes] : data) {
        SCOPED_TRACE(directory + " " + std::to_string(quotes));
        const Taken fast = taken(by_builtin, directory, quotes);
        const Taken slowed = taken(slow, directory, quotes);
        EXPECT_GT(fast.lane_calls, 0);
        EXPECT_EQ(fast.lane_calls, slowed.lane_calls);
        EXPECT_EQ(fast.served, slowed.served);
        EXPECT_TRUE(fast.printed == slowed.printed);
    }
}

// Lanes left undone are computed at their own time, and so is every
// lane of a group whose computation raised a floating-point fault.
TEST_F(GroupCallsTest, UndoneLanesAndFaultsFallBackToTheCallAsWritten)
{
    indicators::lane_kernels() = by_builtin;
    undone = 0b10100101;
    Both r = both(every_value, "data", 400);
    EXPECT_TRUE(r.one_by_one == r.grouped);
    EXPECT_GT(r.served, 0);

    undone = 0;
    indicators::lane_kernels().rsi = [](LaneCall& c) {
        uint32_t done = each_lane(c, [](LaneCall& c, int) { indicators::rsi(c.n); });
        volatile float big = 3e38f;
        volatile float overflow = big * 10.0f;   // a fault in the group's computation
        (void)overflow;
        return done;
    };
    group_calls.refused = 0;
    r = both(every_value, "data", 400);
    EXPECT_TRUE(r.one_by_one == r.grouped);
    EXPECT_GT(group_calls.refused, 0);
}

// A profit test's plot pass takes the straight run's calls from the lanes,
// and the prefix evaluation keeps them for the test days: the journal, the
// summaries and the report are the same as with every call computed at its
// own time, and as with the test days computed as written.
TEST_F(GroupCallsTest, AProfitTestsPlotPassTakesItsCallsFromTheLanes)
{
    const char* scripts[] = {
        "#profit_test long 10000\nr := rsi(14);\ns := mov(c, 10, 's');\nbuy when r > 50;\nsell when r < 50;\n",
        "#profit_test long 10000\n#commission 0.1 1\n#fill next_open\n#report\nr := rsi(14);\nbuy when r > 50;\n"
        "sell when r < 50;\n",
        "#profit_test long 10000\nfast : array;\nslow : array;\nfast := mov(c, 5, 's');\n"
        "slow := mov(c, 20, 's');\nplot ;\nstop long when c < (pt_price() * 0.97);\n"
        "buy when fast > slow and fast[-1] <= slow[-1];\nsell when fast < slow and fast[-1] >= slow[-1];\n",
    };
    ScopedOptions kept;
    engine_options.literal_profit_test = false;   // also in the suite's run with the switches on
    const indicators::LaneKernels* const kernel_sets[] = {&by_builtin, &saved_};
    for (const indicators::LaneKernels* kernels : kernel_sets) {
        indicators::lane_kernels() = *kernels;
        for (const char* script : scripts) {
            SCOPED_TRACE(script);
            std::vector<std::pair<std::string, int16_t>> data = {{"data", 400}, {"data", 60}};
            if (has_asx()) data.emplace_back("asx", 5000);
            for (const auto& [directory, quotes] : data) {
                SCOPED_TRACE(directory + " " + std::to_string(quotes));
                Both r = both(script, directory, quotes);
                EXPECT_TRUE(r.one_by_one == r.grouped) << r.one_by_one.substr(0, 600) << "\n---\n"
                                                       << r.grouped.substr(0, 600);
                if (kernels == &by_builtin) {
                    EXPECT_GT(r.served, 0);
                }
                if (directory == "asx") continue;   // days as written over 5,000 quotes: too slow
                engine_options.literal_profit_test = true;
                const std::string path = links_.dir() + "/s.kel";
                EXPECT_TRUE(kel_run::run_script(path, directory, quotes) == r.grouped);
                engine_options.literal_profit_test = false;
            }
        }
    }
}

// Where nothing may be served: a script that starts with anything but call
// assignments, a period that is not a constant.
TEST_F(GroupCallsTest, NothingIsServedOutsideTheStraightRunOfAScreen)
{
    indicators::lane_kernels() = by_builtin;
    const char* scripts[] = {
        "n := 14;\nr := rsi(14);\ns := mov(c, 10, 's');\nwriteln(r, s);\n",
        "r := rsi(n);\ns := mov(c, 10, 's');\nwriteln(r, s);\n",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        Both r = both(script, "data", 100);
        EXPECT_TRUE(r.one_by_one == r.grouped);
        EXPECT_EQ(r.served, 0);
    }
}

// The two switches, as the environment sets them, turn every fast path
// off, so that the suite run with them set tests the plain paths: no
// group's calls, no served call, no day taken by the rules.
// Without them each path runs.
TEST_F(GroupCallsTest, TheSwitchesTurnEveryFastPathOff)
{
    ScopedOptions kept;
    const std::string screen = links_.dir() + "/screen.kel", rules = links_.dir() + "/rules.kel";
    std::ofstream(screen) << "r := rsi(14);\ns := mov(c, 10, 's');\nwriteln(ticker, r, s);\n";
    std::ofstream(rules) << "#profit_test long 10000\nr : array;\nr := rsi(6);\nbuy when r < 45;\nsell when r > 55;\n";
    for (const char* off : {static_cast<const char*>(nullptr), "1"}) {
        SCOPED_TRACE(off ? "switched off" : "switched on");
        ScopedEnv one_by_one("KEL_ONE_BY_ONE", off);
        ScopedEnv literal("KEL_LITERAL_PROFIT_TEST", off);
        read_engine_options();   // which may take the table of KEL_LANES_TARGET's kernels
        indicators::lane_kernels() = by_builtin;
        group_calls.served = prefix.served = prefix.computed = prefix.rule_days = 0;
        kel_run::run_script(screen, "data", 100);
        kel_run::run_script(rules, "data", 100);
        const int64_t counts[] = {group_calls.served, prefix.served, prefix.computed, prefix.rule_days};
        for (int64_t n : counts) EXPECT_EQ(n == 0, off != nullptr) << n;
        EXPECT_EQ(fast_execution(), off == nullptr);
    }
}

// KEL_LANES_TARGET takes the lane kernels of the target it names, where
// the processor has it; a target it lacks or a name of none leaves no
// kernels, and says so.
TEST_F(GroupCallsTest, TheLanesTargetSwitchTakesThatTargetsKernels)
{
    ScopedOptions kept;
    {
        ScopedEnv target("KEL_LANES_TARGET", "avx2");
        read_engine_options();
        const bool runs = processor_has_avx2();
        EXPECT_EQ(indicators::lane_kernels().mov_simple != nullptr, runs);
        EXPECT_EQ(indicators::lane_kernels().rsi, indicators::lane_kernels_on("avx2").rsi);
        EXPECT_EQ(indicators::lane_kernels().cci, nullptr) << "cci's lanes are built for AVX-512 alone";
        if (!runs) GTEST_SKIP() << NO_AVX2;
    }
    for (const char* name : {"avx1024", "sse4", "2"}) {
        SCOPED_TRACE(name);
        ScopedEnv target("KEL_LANES_TARGET", name);
        testing::internal::CaptureStderr();
        read_engine_options();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(std::string("KEL_LANES_TARGET=") + name + ": no such lane kernels on this processor"),
                  std::string::npos)
            << said;
        const indicators::LaneKernels& k = indicators::lane_kernels();
        EXPECT_TRUE(!k.mov_simple && !k.mov_exponential && !k.macd && !k.rsi && !k.cci && !k.adx);
    }
}

}  // namespace
