// The run driver over a data source and an engine of the test's own:
// which securities are computed, with which first/last flags, the skip
// messages, the recovery points and the message printer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/config.h"
#include "common/capture.h"
#include "common/files.h"
#include "machine/errors.h"
#include "pml/tickers.h"
#include "shell/run.h"
#include "shell/startup.h"

namespace {

// ---- the test data source: directories of securities with n quotes ----

struct FakeSecurity {
    std::string symbol;
    int quotes;
};
struct FakeDirectory {
    std::vector<FakeSecurity> securities;
    // The index of the next security to read. Opening the directory sets it back to 0, so the
    // second pass of a run reads the same securities as the first.
    size_t next = 0;
};
// An opened security and the index of its next quote. The pointer leads into the directory's
// vector, so that vector must not change while a security is open.
struct FakeOpen {
    const FakeSecurity* security;
    int position = 0;
};

// A directory handle is the address of a value in this map. Map values keep their address when
// other entries are added, so handles stay valid.
std::map<std::string, FakeDirectory> directories;
std::vector<std::string> calls;   // "open D", "close D", "seek n", "fail S"
std::vector<std::string> refuse_open;

// An unknown name gives a null handle and leaves no entry in calls, so a test can make a directory
// missing simply by not registering it.
DirectoryHandle fake_open_directory(const char* name)
{
    auto it = directories.find(name);
    if (it == directories.end()) return nullptr;
    it->second.next = 0;
    calls.push_back(std::string("open ") + name);
    return &it->second;
}

// The handle carries no name, so the name for the log is found by comparing addresses with the
// registered directories.
int16_t fake_close_directory(DirectoryHandle d)
{
    for (auto& [name, dir] : directories)
        if (&dir == d) calls.push_back("close " + name);
    return 0;
}

int16_t fake_read_security(DirectoryHandle d, SecurityRecord* record)
{
    auto* dir = static_cast<FakeDirectory*>(d);
    if (dir->next >= dir->securities.size()) return 0;
    *record = SecurityRecord{};
    std::snprintf(record->symbol, sizeof record->symbol, "%s", dir->securities[dir->next].symbol.c_str());
    // The position is the index in the vector. fake_open_security takes such an index to find the
    // security again.
    record->master_position = static_cast<int32_t>(dir->next++);
    return 1;
}

// A symbol in refuse_open is logged as "fail S" and gives null. Otherwise the caller owns a new
// FakeOpen, which fake_close_security deletes.
SecurityHandle fake_open_security(DirectoryHandle d, SecurityRecord* record, int32_t position)
{
    auto* dir = static_cast<FakeDirectory*>(d);
    for (const std::string& s : refuse_open)
        if (s == record->symbol) {
            calls.push_back("fail " + s);
            return nullptr;
        }
    return new FakeOpen{&dir->securities[position]};
}

int16_t fake_seek_quotes(SecurityHandle s, int16_t count, int16_t)
{
    calls.push_back("seek " + std::to_string(count));
    // Seek n therefore continues at quote index n + 1: after "seek 0" the first quote read is
    // index 1, and index 0 is passed over.
    static_cast<FakeOpen*>(s)->position = count + 1;   // records count from the header
    return 0;
}

void fake_security_info(SecurityHandle s, SecurityRecord* record)
{
    record->record_count = static_cast<int16_t>(static_cast<FakeOpen*>(s)->security->quotes);
}

// Quote i has values derived from its index, so a test can tell which quotes were read. The close
// is 10 + i: the last of 30 quotes, index 29, closes at 39.
int16_t fake_read_quote(SecurityHandle s, QuoteRecord* quote)
{
    auto* open = static_cast<FakeOpen*>(s);
    if (open->position >= open->security->quotes) return 0;
    float i = static_cast<float>(open->position++);
    *quote = {1000101.0f + i, 11 + i, 9 + i, 10 + i, 500 + i, 10 + i, 0};
    return 1;
}

int16_t fake_close_security(SecurityHandle s)
{
    delete static_cast<FakeOpen*>(s);
    return 0;
}

// The functions are matched to the members by position, so their order must follow the declaration
// of DataSource. Tests that replace a member do so in the copy in data_source.
constexpr DataSource fake_source = {fake_open_directory, fake_close_directory, fake_read_security,
                                    fake_open_security,  fake_seek_quotes,     fake_security_info,
                                    fake_read_quote,     fake_close_security};

// ---- the test engine ----

struct Computed {
    std::string symbol;
    int first, last, quotes;
    float last_close;
};
// One entry per call of the ticker hook, in call order, with the flags copied at that moment.
std::vector<Computed> computed;
std::string fail_on;          // run_ticker raises a fatal error for this symbol
int16_t compile_result = 0;
int compiles = 0, frees = 0, resets = 0;

int16_t fake_compile(const char*, uint16_t)
{
    ++compiles;
    return compile_result;
}

// The entry is stored before the error is raised, so a security that fails still shows up in
// flags(). The index quote_count - 1 needs at least one quote.
void fake_run_ticker()
{
    computed.push_back({run.current.symbol, run.first_ticker, run.last_ticker, run.quote_count,
                        run.c[run.quote_count - 1]});
    if (fail_on == run.current.symbol) line_error("test failure");
}

void fake_free() { ++frees; }
void fake_reset() { ++resets; }

// What the driver is told about free memory. The default of 1 GiB leaves the requested number of
// quotes as the limit; a test lowers it to make memory the limit.
int64_t free_memory_value = 1 << 30;
int64_t fake_free_memory() { return free_memory_value; }

// The driver and the fakes keep their state in globals, which outlive a fixture object. SetUp
// therefore resets them, and tests with several cases call it again between cases.
class RunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The structs are emptied first and the fakes installed afterwards. The other way round,
        // clearing run and run_driver would wipe the printer and the memory function.
        config = {};
        run = {};
        run_driver = {};
        shell = {};
        shell.plain = true;
        directories.clear();
        calls.clear();
        refuse_open.clear();
        computed.clear();
        printed.clear();
        fail_on.clear();
        compile_result = 0;
        compiles = frees = resets = 0;
        free_memory_value = 1 << 30;
        // Copying the whole table again also undoes a member that an earlier test replaced.
        data_source = fake_source;
        run_hooks = {fake_compile, fake_run_ticker, fake_free, fake_reset, nullptr};
        run_driver.free_memory = fake_free_memory;
        run.printer = capture_printer;
        load_ticker_list("");
        // The process id keeps test processes that run side by side out of each other's files.
        dir = std::filesystem::temp_directory_path() / ("kel_run_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        load_ticker_list("");
        std::filesystem::remove_all(dir);
    }

    // Enters a directory name in the configuration and registers its content under the same name,
    // so the fake source can open it.
    void slot(int n, const std::string& name, std::vector<FakeSecurity> securities)
    {
        std::snprintf(config.MSP_DATA_DIR[n], sizeof config.MSP_DATA_DIR[n], "%s", name.c_str());
        // A named directory without securities is registered too: it opens normally and is just
        // empty. An empty name with no securities registers nothing.
        if (!securities.empty() || !name.empty()) directories[name].securities = std::move(securities);
    }
    std::string list(const std::string& text)
    {
        std::string path = (dir / "list.tck").string();
        // The stream is a temporary, destroyed at the end of the statement, so the text is written
        // and the file closed before a run reads it.
        std::ofstream(path) << text;
        return path;
    }
    // Runs the driver through its command-line entry. The fixture never writes s.kel, and the fake
    // compiler ignores its arguments. Without a list the count of 2 hides the third argument.
    int16_t run_with(const std::string& list_path = "")
    {
        std::string script = (dir / "s.kel").string();
        const char* argv[3] = {"kel", script.c_str(), list_path.c_str()};
        return kelrun_main(list_path.empty() ? 2 : 3, argv);
    }
    // One word per computed security, first_ticker before last_ticker: "A:10" is the first of
    // several, "B:00" one in between, "C:01" the last, and "A:11" the sole one.
    static std::string flags()
    {
        std::string out;
        for (const Computed& c : computed) out += c.symbol + ":" + std::to_string(c.first) + std::to_string(c.last) + " ";
        return out;
    }

    std::filesystem::path dir;
};

// Every directory is read once before the first security runs (the plan)
// and once more to compute its securities; a directory the plan needs no
// security of is not opened the second time.
TEST_F(RunTest, EveryListedSecurityOnceAndLastTickerRules)
{
    // The calls of a run that needs both directories: four for the plan, then four for the
    // computing.
    const std::vector<std::string> both = {"open D0", "close D0", "open D1", "close D1",
                                           "open D0", "close D0", "open D1", "close D1"};
    // Securities run in directory order, not list order: the list C, A, B gives A, B, C. Each list
    // line stands for one security: with B in two directories and three B lines, two lines are
    // used up and the third is reported as not found.
    struct Case {
        const char* name;
        std::vector<FakeSecurity> d0, d1;   // slots 0 and 1
        const char* list;                    // nullptr: no list
        const char* flags;
        std::vector<std::string> calls;
        const char* printed;
    } cases[] = {
        {"no list: last_ticker only on the last of the last directory",
         {{"A", 5}, {"B", 5}}, {{"C", 5}}, nullptr, "A:10 B:00 C:01 ", both, ""},
        {"list exhausted in directory 0: directory 1 is only opened and closed",
         {{"A", 5}, {"B", 5}, {"C", 5}, {"D", 5}}, {{"E", 5}}, "C\nA\nB\n", "A:10 B:00 C:01 ",
         {"open D0", "close D0", "open D1", "close D1", "open D0", "close D0"}, ""},
        {"empty list means every security",
         {{"A", 5}}, {{"B", 5}}, "\n  \n", "A:10 B:01 ", both, ""},
        {"last security not in the list: the last one computed sees last_ticker",
         {{"A", 5}, {"B", 5}}, {{"C", 5}, {"Z", 5}}, "A\nC\nQ\n", "A:10 C:01 ", both,
         "Ticker Q not found in the data directories\n"},
        {"skipped securities keep their place; the one computed is first and last",
         {{"A", 1}, {"B", 5}, {"C", 1}}, {}, "A\nB\nC\n", "B:11 ",
         {"open D0", "close D0", "open D1", "close D1", "open D0", "close D0"},
         "Less than 2 quotes for symbol A..skipping\nLess than 2 quotes for symbol C..skipping\n"},
        {"unknown lines reported once each, in list order, before the first security",
         {{"A", 5}, {"B", 5}}, {{"B", 5}}, "QQ\nB\nZZ\nB\nB\n", "B:10 B:01 ", both,
         "Ticker QQ not found in the data directories\nTicker ZZ not found in the data directories\n"
         "Ticker B not found in the data directories\n"},
        {"every line unknown: nothing computed, every line named",
         {{"A", 5}}, {{"B", 5}}, "X\nY\n", "", {"open D0", "close D0", "open D1", "close D1"},
         "Ticker X not found in the data directories\nTicker Y not found in the data directories\n"},
        {"the last security of the last directory is skipped: the one before is last",
         {{"A", 5}}, {{"B", 5}, {"C", 0}}, nullptr, "A:10 B:01 ", both,
         "Less than 2 quotes for symbol C..skipping\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log, the results and the directories of the previous case would otherwise be carried
        // into this one.
        SetUp();
        slot(0, "D0", c.d0);
        slot(1, "D1", c.d1);
        EXPECT_EQ(run_with(c.list ? list(c.list) : ""), 0);
        EXPECT_EQ(flags(), c.flags);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(printed, c.printed);
    }
}

// The not-found lines come before anything a security prints.
TEST_F(RunTest, UnknownTickersAreReportedBeforeTheFirstSecurityRuns)
{
    slot(0, "D0", {{"A", 5}, {"B", 5}});
    // A lambda without captures converts to the plain function pointer the hook takes. Its output
    // goes through the same printer as the driver's messages, so printed shows their relative
    // order.
    run_hooks.run_ticker = [] {
        fake_run_ticker();
        print_run("ran %s\n", run.current.symbol);
    };
    EXPECT_EQ(run_with(list("B\nNOPE\nA\n")), 0);
    // A runs before B although the list names B first.
    EXPECT_EQ(printed, "Ticker NOPE not found in the data directories\nran A\nran B\n");
    EXPECT_EQ(flags(), "A:10 B:01 ");
}

TEST_F(RunTest, ARunWithoutAListForgetsTheLastRunsList)
{
    slot(0, "D0", {{"A", 5}, {"B", 5}});
    EXPECT_EQ(run_with(list("A\n")), 0);
    EXPECT_EQ(flags(), "A:11 ");
    // SetUp is deliberately not called between the two runs, since what the first one leaves
    // behind is the point. Just the test's own record is emptied.
    computed.clear();
    EXPECT_EQ(run_with(), 0);
    EXPECT_EQ(flags(), "A:10 B:01 ");
}

TEST_F(RunTest, EveryNonEmptySlotRunsAndTheLastOneIsLast)
{
    slot(0, "D0", {{"A", 5}, {"B", 5}});
    // Slot 1 stays empty, so the driver has to pass over a gap instead of taking the first empty
    // slot as the end.
    slot(2, "D2", {{"C", 5}});
    EXPECT_EQ(run_with(), 0);
    EXPECT_EQ(flags(), "A:10 B:00 C:01 ");
}

TEST_F(RunTest, MissingDirectoryEndsTheRun)
{
    // Also when the ticker list was used up before it.
    slot(0, "D0", {{"A", 5}, {"B", 5}});
    // Written straight into the configuration, because slot() would also register the name and the
    // directory would then exist.
    std::snprintf(config.MSP_DATA_DIR[1], sizeof config.MSP_DATA_DIR[1], "nowhere");
    testing::internal::CaptureStdout();
    // The result is -1, yet A is still computed and carries both flags, as it is the single
    // security the list asks for.
    EXPECT_EQ(run_with(list("A\n")), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MSP directory 'nowhere' not found.\n");
    EXPECT_EQ(flags(), "A:11 ");

    // The same without a list, and with the empty slot 1 in front of the missing directory.
    SetUp();
    slot(0, "D0", {{"A", 5}});
    std::snprintf(config.MSP_DATA_DIR[2], sizeof config.MSP_DATA_DIR[2], "nowhere");
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_with(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MSP directory 'nowhere' not found.\n");
    // A is the last security the run computes.
    EXPECT_EQ(flags(), "A:11 ");
    // The clean-up hook runs once on this failing path too.
    EXPECT_EQ(frees, 1);
}

TEST_F(RunTest, WithoutDirectoriesTheRunSaysWhereTheyAreSet)
{
    for (bool found : {false, true}) {
        SetUp();
        // Set after SetUp, which clears shell. The flag selects the message, while the result is 0
        // in both cases.
        shell.config_found = found;
        EXPECT_EQ(run_with(), 0);
        EXPECT_EQ(printed, found ? "No data directory is configured (MSP_DATA_DIR0 to MSP_DATA_DIR4 in kel.cnf)\n"
                                 : "No kel.cnf in the current directory (data directories are set there: "
                                   "MSP_DATA_DIR0 = path)\n");
        EXPECT_TRUE(computed.empty());
    }
}

// Quotes with a time of day are not read: the security is skipped where it
// stands, and the one before it is the last computed.
TEST_F(RunTest, IntradaySecurityIsSkipped)
{
    slot(0, "D0", {{"A", 5}, {"TICK", 5}});
    // Wraps the normal read to add a field count, 8 for TICK and 7 otherwise. The end-of-directory
    // result of 0 is passed on unchanged.
    data_source.read_security = [](DirectoryHandle d, SecurityRecord* record) {
        int16_t got = fake_read_security(d, record);
        record->field_count = std::string(record->symbol) == "TICK" ? 8 : 7;
        return got;
    };
    EXPECT_EQ(run_with(), 0);
    EXPECT_EQ(flags(), "A:11 ");
    EXPECT_EQ(printed, "TICK holds intraday quotes (8 fields)..skipping\n");
    // A's five quotes need no seek, so a seek here would show that the driver had started to
    // position itself in a security it should skip.
    for (const std::string& call : calls) EXPECT_EQ(call.find("seek"), std::string::npos) << call;
}

TEST_F(RunTest, QuoteCountsAgainstTheCapacity)
{
    // TWO is the smallest count that is accepted and TEN fills the capacity exactly. ELEVEN and
    // BIG exceed it and lose their oldest quotes.
    config.MAX_QUOTES = 10;
    slot(0, "D0", {{"ONE", 1}, {"TWO", 2}, {"TEN", 10}, {"ELEVEN", 11}, {"BIG", 30}});
    EXPECT_EQ(run_with(), 0);
    EXPECT_EQ(flags(), "TWO:10 TEN:00 ELEVEN:00 BIG:01 ");
    EXPECT_EQ(printed, "Less than 2 quotes for symbol ONE..skipping\n");
    // Only the latest quotes are read: 11 records, capacity 10, skip 0 (the
    // seek counts records from the file header).
    ASSERT_EQ(computed.size(), 4u);
    EXPECT_EQ(computed[2].quotes, 10);
    EXPECT_FLOAT_EQ(computed[2].last_close, 20.0f);
    // With 30 records and room for 10 the driver seeks 30 - 10 - 1 = 19. Reading then covers
    // indexes 20 to 29, and the last closes at 10 + 29 = 39.
    EXPECT_FLOAT_EQ(computed[3].last_close, 39.0f);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "seek 0"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "seek 19"), calls.end());
}

TEST_F(RunTest, TooManyQuotesAfterTheSeekIsSkipped)
{
    // A source whose header count (3) is lower than what it delivers (6).
    config.MAX_QUOTES = 3;
    slot(0, "D0", {{"LIAR", 6}});
    // The reported 3 fits the capacity of 3, so the surplus can show up only while quotes are
    // being read, when a fourth one arrives.
    auto info = [](SecurityHandle, SecurityRecord* r) { r->record_count = 3; };
    data_source.security_info = info;
    EXPECT_EQ(run_with(), 0);
    EXPECT_EQ(flags(), "");
    EXPECT_EQ(printed, "Too many quotes for symbol LIAR..skipping\n");
}

TEST_F(RunTest, UnopenableSecurityIsPassedOver)
{
    slot(0, "D0", {{"A", 5}, {"B", 5}, {"C", 5}});
    // B is dropped without a message, and the flags close up around it.
    refuse_open = {"B"};
    EXPECT_EQ(run_with(), 0);
    EXPECT_EQ(flags(), "A:10 C:01 ");

    // The last one cannot be opened: the one before it is the last computed.
    SetUp();
    slot(0, "D0", {{"A", 5}, {"B", 5}, {"C", 5}});
    refuse_open = {"C"};
    EXPECT_EQ(run_with(), 0);
    // B is already flagged as last when it runs, so the driver must have found out that C cannot
    // be opened before it computes B.
    EXPECT_EQ(flags(), "A:10 B:01 ");
}

// Read in groups, the run computes the same securities with the same
// flags and says the same, in the same order.
TEST_F(RunTest, GroupsReadTheSamePlan)
{
    for (int16_t ahead : {1, 3}) {
        SCOPED_TRACE(ahead);
        SetUp();
        // Static because the hook is a plain function pointer: its lambda cannot capture, but it
        // can read a static variable.
        static int16_t wanted;
        wanted = ahead;
        run_hooks.securities_ahead = [] { return wanted; };
        run_hooks.run_ticker = [] {
            fake_run_ticker();
            print_run("ran %s\n", run.current.symbol);
        };
        slot(0, "D0", {{"A", 5}, {"B", 1}, {"C", 5}, {"D", 5}, {"E", 1}});
        slot(1, "D1", {{"F", 5}, {"G", 0}});
        // D fails to open in the middle of a group. It produces neither a result nor a message.
        refuse_open = {"D"};
        EXPECT_EQ(run_with(), 0);
        EXPECT_EQ(flags(), "A:10 C:00 F:01 ");
        // F carries the last flag because G, with 0 quotes, is skipped, yet G's message comes
        // after "ran F". Messages must keep the order of the securities even where the driver has
        // looked ahead.
        EXPECT_EQ(printed, "ran A\nLess than 2 quotes for symbol B..skipping\nran C\n"
                           "Less than 2 quotes for symbol E..skipping\nran F\n"
                           "Less than 2 quotes for symbol G..skipping\n");
    }
}

TEST_F(RunTest, MissingTickerListStopsBeforeCompiling)
{
    slot(0, "D0", {{"A", 5}});
    testing::internal::CaptureStderr();
    // The list name has no extension, so the driver looks for absent.tck, and that full name is
    // what the message shows.
    EXPECT_EQ(run_with((dir / "absent").string()), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Ticker file '" + (dir / "absent.tck").string() + "' not found :"), std::string::npos) << err;
    EXPECT_EQ(compiles, 0);
}

TEST_F(RunTest, FailedCompileReturnsItsResultAndCleansUp)
{
    slot(0, "D0", {{"A", 5}});
    // The value is passed through as the result of the run. The free hook still runs, while the
    // reset hook does not.
    compile_result = -2;
    EXPECT_EQ(run_with(), -2);
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(computed.empty());
}

TEST_F(RunTest, FatalErrorDuringTheLoopEndsTheWholeRun)
{
    slot(0, "D0", {{"A", 5}, {"B", 5}});
    slot(1, "D1", {{"C", 5}});
    // The error is raised inside the hook for the first of three securities, so B and C must both
    // stay uncomputed.
    fail_on = "A";
    run.output_file = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_with(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "##line 0 : test failure\n");
    EXPECT_EQ(flags(), "A:10 ");
    // D0 is closed again after the error, and D1 is not opened a second time: its one open belongs
    // to the plan.
    EXPECT_EQ(calls, (std::vector<std::string>{"open D0", "close D0", "open D1", "close D1", "open D0", "close D0"}));
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(run.o, nullptr);
}

TEST_F(RunTest, BreakRequestEndsTheRunBeforeTheNextSecurity)
{
    slot(0, "D0", {{"A", 5}, {"B", 5}});
    // The request is made while A is being computed. A finishes, and the driver acts on the flag
    // before B starts.
    run_hooks.run_ticker = [] {
        fake_run_ticker();
        run_driver.break_requested = 1;   // Ctrl-C while A was computed
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_with(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "##line 0 : BREAK hit\n");
    EXPECT_EQ(flags(), "A:10 ");
    // The directory is closed on this way out as well.
    EXPECT_EQ(calls, (std::vector<std::string>{"open D0", "close D0", "open D0", "close D0"}));
}

TEST_F(RunTest, WithoutTheLanguageTheRunSaysSo)
{
    slot(0, "D0", {{"A", 5}});
    // Clears the hooks that SetUp installed, leaving the driver with no language to call.
    run_hooks = {};
    EXPECT_EQ(run_with(), -1);
    EXPECT_NE(printed.find("not built into this kel yet"), std::string::npos);
}

TEST_F(RunTest, NamesGetDefaultExtensions)
{
    const char* argv[2] = {"kel", "scan"};
    // The directory exists but is empty, so both runs get through with result 0 and the script
    // names can be compared.
    slot(0, "D0", {});
    EXPECT_EQ(kelrun_main(2, argv), 0);
    EXPECT_EQ(run.script_name, "scan.kel");
    // Emptied so that the next comparison sees a name set by the second call.
    run.script_name.clear();
    EXPECT_EQ(kelrun_main(1, argv), 0);
    EXPECT_EQ(run.script_name, "kel.scr");
}

TEST_F(RunTest, CapacityFormula)
{
    // After the division by the bytes per quote, a tenth is held back in whole numbers: 125 / 10
    // is 12, times 9 is 108. A count capped at 65535 gives 6553 * 9 = 58977, above the largest
    // int16_t request, so the request decides.
    struct Case {
        int64_t free_bytes;
        int16_t requested;
        int16_t capacity;
    } cases[] = {
        {150000, 200, 200},             // 2083 -> 1872, the request is lower
        {9000, 200, 108},               // 125 -> 108
        {int64_t{24} << 30, 200, 200},
        {int64_t{24} << 30, 32767, 32767},   // saturates at 65535 before / 10 * 9
        {int64_t{1} << 40, 30000, 30000},
        {0, 200, 0},
        {150000, -5, 0},                // a negative request counts as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free_bytes);
        EXPECT_EQ(quote_capacity(c.free_bytes, c.requested), c.capacity);
    }
}

TEST_F(RunTest, LowMemoryIsReportedAndSizesTheArrays)
{
    free_memory_value = 9000;
    // 9000 bytes give a capacity of 108. A fits exactly, while B has one quote too many and is cut
    // to its latest 108.
    slot(0, "D0", {{"A", 108}, {"B", 109}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_with(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "KELRUN - memory available for 108 MSP quotes per stock symbol\n");
    EXPECT_EQ(flags(), "A:10 B:01 ");
    EXPECT_EQ(computed[1].quotes, 108);
}

TEST_F(RunTest, MessagesGoToTheOutputFileAsShown)
{
    std::string path = (dir / "out.txt").string();
    run.output_file = std::fopen(path.c_str(), "w");
    // Without a printer of its own, print_run writes to standard output and to the output file.
    run.printer = nullptr;
    testing::internal::CaptureStdout();
    // "gain 12%" fills 8 columns, so with stops every 4 the first tab becomes four blanks, up to
    // column 12. The second tab stands at column 17 and becomes three, up to column 20.
    print_run("gain %d%%\tdone\n\tnext\n", 12);
    std::string shown = testing::internal::GetCapturedStdout();
    // Closing flushes the buffered text. Reading the file earlier could find it incomplete.
    std::fclose(run.output_file);
    run.output_file = nullptr;
    // The tab after the line feed stands at column 17 of the message.
    EXPECT_EQ(shown, "gain 12%    done\n   next\n");
    EXPECT_EQ(read_file(path), shown);
}

TEST(ExpandTabs, ColumnsCountFromTheStartOfTheText)
{
    // The size includes the terminating zero: size 6 leaves room for "abcde". The returned pointer
    // is the place in the source to continue from. A tab that does not fit is left whole for the
    // next call, and a width of 0 copies tabs as they are.
    struct Case {
        const char* source;
        int width, size;
        const char* expected;
        const char* rest;   // nullptr: everything fitted
    } cases[] = {
        {"a\tb", 4, 255, "a   b", nullptr},
        {"ab\n\tc", 4, 255, "ab\n c", nullptr},       // the line feed does not restart the count
        {"\t", 4, 255, "    ", nullptr},
        {"abcdefgh", 4, 6, "abcde", "fgh"},
        {"ab\tx", 4, 4, "ab", "\tx"},                 // the tab's blanks would pass the limit
        {"abc\tx", 4, 6, "abc x", nullptr},
        {"a\tb", 0, 255, "a\tb", nullptr},
        {"", 4, 255, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // One more than the largest size used in the table, 255.
        char out[256];
        const char* rest = expand_tabs(out, c.source, c.width, c.size);
        EXPECT_STREQ(out, c.expected);
        if (c.rest) EXPECT_STREQ(rest, c.rest);
        else EXPECT_EQ(rest, nullptr);
    }
}

TEST(DefaultExtension, OnlyWhenTheLastComponentHasNoDot)
{
    // A slash ends a component, a backslash does not: "dir.d/scan" gets the extension, but in
    // "a.b\c" the dot counts and the name stays. A trailing dot also counts as an extension, and
    // an empty name becomes the bare extension.
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"scan", "scan.kel"},       {"scan.kel", "scan.kel"},   {"scan.", "scan."},
        {"dir.d/scan", "dir.d/scan.kel"}, {"/a/b.c/x.y", "/a/b.c/x.y"}, {"a\\b.c", "a\\b.c"},
        {"a.b\\c", "a.b\\c"},      {"", ".kel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        EXPECT_EQ(add_default_extension(name, ".kel"), 0);
        EXPECT_EQ(name, c.expected);
    }
}

TEST(CommandLine, SwitchesAndNames)
{
    // Switch letters work in either case and can be combined behind one dash. A name that begins
    // with a slash is a script, not a switch. Result 2 stands for an unknown switch or a third
    // name.
    struct Case {
        std::vector<const char*> args;
        int result;
        std::string script, list;
        bool bios, snow, mono, diag;
    } cases[] = {
        {{"kel"}, 0, "", "", false, false, false, false},
        {{"kel", "-m"}, 0, "", "", false, false, true, false},
        {{"kel", "-d", "s"}, 0, "s", "", false, false, false, true},
        {{"kel", "-Bc", "s", "l"}, 0, "s", "l", false, true, false, false},   // the later of b and c wins
        {{"kel", "-c", "-b", "s"}, 0, "s", "", true, false, false, false},
        {{"kel", "-", "s"}, 0, "s", "", false, false, false, false},          // a lone dash does nothing
        {{"kel", "/home/me/screen.kel"}, 0, "/home/me/screen.kel", "", false, false, false, false},
        {{"kel", "-x", "s"}, 2, "", "", false, false, false, false},
        {{"kel", "a", "b", "c"}, 2, "", "", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
        CommandLine line;
        int result = scan_command_line(static_cast<int>(c.args.size()), c.args.data(), &line);
        EXPECT_EQ(result, c.result);
        // After a refused command line the contents of line are not compared.
        if (result != 0) continue;
        EXPECT_EQ(line.script, c.script);
        EXPECT_EQ(line.ticker_list, c.list);
        EXPECT_EQ(line.bios, c.bios);
        EXPECT_EQ(line.snow, c.snow);
        EXPECT_EQ(line.monochrome, c.mono);
        EXPECT_EQ(line.diagnostics, c.diag);
    }
}

}  // namespace
