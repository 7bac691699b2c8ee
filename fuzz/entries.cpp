// The fuzz entries.  Every input goes through kel's own entry for its kind
// of file: scripts and data directories through the run driver
// (kelrun_main), kel.cnf through read_config, ticker lists through the
// run's loader and the editor's marking, .SEL files through the selection
// builder's reader and script generator.  Files are laid into one scratch
// directory per process, under /dev/shm where there is one.
#include "entries.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/output.h"
#include "machine/errors.h"
#include "pmachine/fast_paths.h"
#include "pmachine/pcode.h"
#include "pmachine/stacks.h"
#include "pml/csvconv.h"
#include "pml/csvread.h"
#include "pml/datasource.h"
#include "pml/mspio.h"
#include "pml/tickers.h"
#include "shell/run.h"
#include "trading/profit.h"
#include "trading/report.h"
#include "ui/selection.h"

namespace {

// The quote limit of every fuzz run: small, so that the fixed securities
// and the fuzzed files both meet the "too many quotes" seek.
constexpr int16_t FUZZ_MAX_QUOTES = 48;
// A profit test over 48 quotes of a full instruction table needs about
// 50000 instructions: a budget below that is met by the larger scripts.
constexpr int64_t FUZZ_INSTRUCTION_BUDGET = 20000;

struct Scratch {
    std::string root;     // removed at exit
    std::string out;      // the current directory: #output_file lands here
    std::string fixed;    // a MetaStock directory of fixed quotes
    std::string fuzzed;   // the directory a data input is laid into
};
Scratch scratch;

void write_file(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::abort();
    }
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void write_file(const std::string& path, const std::string& text)
{
    write_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Removes every file of `directory` (the scratch directories hold no others).
void empty_directory(const std::string& directory)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

// What a script run printed and reported, kept while `capturing` (the
// profit test's two methods are compared); dropped otherwise.
struct Captured {
    bool capturing = false;
    std::string text;
};
Captured captured;
constexpr size_t CAPTURE_LIMIT = 1 << 20;

void keep(const char* text)
{
    if (captured.capturing && captured.text.size() < CAPTURE_LIMIT) captured.text += text;
}

void discard_text(const char*) {}

// Formats like the real printer, then keeps or drops the text.
void capture_printer(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    keep(text);
}

int64_t plenty_of_memory()
{
    return int64_t{1} << 30;
}

// Day i of the fixed quotes: a swing around 20 with flat days (high = low
// = close), days without volume and repeated closes, so that the
// indicators meet their zero divisors.
QuoteRecord fixed_quote(int i)
{
    float close = std::round((20.0f + 5.0f * std::sin(static_cast<float>(i) / 3.0f)) * 4.0f) / 4.0f;
    if (i % 6 == 5) close = std::round((20.0f + 5.0f * std::sin(static_cast<float>(i - 1) / 3.0f)) * 4.0f) / 4.0f;
    bool flat = i % 7 == 0;
    QuoteRecord q;
    q.date = static_cast<float>(900101 + (i / 28) * 100 + i % 28);
    q.high = flat ? close : close + 0.5f * static_cast<float>(i % 4 + 1);
    q.low = flat ? close : close - 0.25f * static_cast<float>(i % 3 + 1);
    q.close = close;
    q.open = flat ? close : q.low + 0.25f;
    q.volume = static_cast<float>((i % 5) * 1000);
    q.open_interest = static_cast<float>(i * 10);
    return q;
}

void add_fixed_security(MspMaster* master, const char* symbol, int quotes)
{
    SecurityRecord record;
    std::snprintf(record.symbol, sizeof record.symbol, "%s", symbol);
    std::snprintf(record.name, sizeof record.name, "%s INC", symbol);
    record.period = 'D';
    record.field_count = 7;
    MspFile* file = msp_add_security(master, &record);
    if (!file) std::abort();
    for (int i = 0; i < quotes; ++i) {
        QuoteRecord q = fixed_quote(i);
        if (msp_write_file(file, &q) != 0) std::abort();
    }
    msp_close_file(file);
}

void remove_scratch()
{
    if (scratch.root.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(scratch.root, ignored);
}

// Makes the scratch directories and the fixed MetaStock directory once.
void prepare_scratch()
{
    if (!scratch.root.empty()) return;
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "%s/kel_fuzzXXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        std::abort();
    }
    scratch.root = pattern;
    scratch.out = scratch.root + "/out";
    scratch.fixed = scratch.root + "/fixed";
    scratch.fuzzed = scratch.root + "/data";
    for (const std::string* d : {&scratch.out, &scratch.fixed, &scratch.fuzzed})
        std::filesystem::create_directory(*d);
    std::atexit(remove_scratch);

    MspMaster* master = msp_create_master(scratch.fixed.c_str());
    if (!master) std::abort();
    add_fixed_security(master, "IBM", 40);
    add_fixed_security(master, "MSFT", 12);
    add_fixed_security(master, "ONE", 1);        // skipped: fewer than 2 quotes
    add_fixed_security(master, "LONG", 60);      // more than the quote limit
    msp_close_master(master);
}

// Every program-wide state a run reads, as at start-up, with all output
// discarded and the data source and directory given.
void reset_state(int16_t data_format, const std::string& directory)
{
    prepare_scratch();
    release_ticker_list();
    sort_reset();
    run = {};
    run.printer = capture_printer;
    run_driver = {};
    run_driver.free_memory = plenty_of_memory;
    config = {};
    config.DATA_FORMAT = data_format;
    config.MAX_QUOTES = FUZZ_MAX_QUOTES;
    std::snprintf(config.MSP_DATA_DIR[0], sizeof config.MSP_DATA_DIR[0], "%s", directory.c_str());
    select_data_source(data_format);
    error_state = {};
    error_state.report = keep;
    error_state.trace = discard_text;
    output_channels.complaints.error = discard_text;
    output_channels.complaints.message = discard_text;
    stacks = {};
    pcode = {};
    pcode.instruction_budget = FUZZ_INSTRUCTION_BUDGET;
}

// The script runs with the floating-point traps off: a fault would end kel
// with the math-error report (its designed end, not a fault of kel), and
// without the traps the sanitizers see what the values lead to.
void run_ticker_untrapped()
{
    math_traps_off();
    run_ticker();
}

// For the data inputs: no script, nothing to compute.
int16_t no_compile(const char*, uint16_t)
{
    return 0;
}

void no_run_ticker() {}

// The run driver's entry, as the command line calls it, from the output
// directory: #output_file names a file in the current directory.
void run_driver_over(const char* script, const char* ticker_list)
{
    int home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || chdir(scratch.out.c_str()) != 0) std::abort();
    const char* argv[3] = {"kel", script, ticker_list};
    kelrun_main(ticker_list ? 3 : 2, argv);
    if (fchdir(home) != 0) std::abort();
    close(home);
    sort_reset();
    release_ticker_list();
    select_data_source(0);
    run = {};
    empty_directory(scratch.out);
}

void install_data_walk()
{
    run_hooks = {};
    run_hooks.compile = no_compile;
    run_hooks.run_ticker = no_run_ticker;
}

bool mentions(const std::string& text, const char* word)
{
    size_t n = std::strlen(word);
    for (size_t i = 0; i + n <= text.size(); ++i)
        if (strncasecmp(text.c_str() + i, word, n) == 0) return true;
    return false;
}

// The profit test's header shows this time: the same in every run.
long long fixed_clock()
{
    return 700000000;
}

// What one run of the script printed and reported.
std::string run_script_once(const std::string& text, const std::string& path, bool literal)
{
    reset_state(0, scratch.fixed);
    // A script that starts with this comment runs with every trace line on.
    if (text.rfind("{trace}", 0) == 0) config.QUIET_LEVEL = 2;
    engine_options.literal_profit_test = literal;
    install_engine();
    run_hooks.run_ticker = run_ticker_untrapped;
    profit_tester.clock = fixed_clock;
    captured = {};
    captured.capturing = true;
    run_driver_over(path.c_str(), nullptr);
    engine_options.literal_profit_test = false;
    std::string printed = std::move(captured.text);
    captured = {};
    return printed;
}

// A profit test is run twice: with the prefix evaluation and day by day.
// Both must print the same.
int run_script_text(const std::string& text)
{
    prepare_scratch();   // before the path: the first input's scratch is made here
    const std::string path = scratch.root + "/script.kel";
    write_file(path, text);
    std::string served = run_script_once(text, path, false);
    if (!mentions(text, "profit_test")) return 0;
    std::string literal = run_script_once(text, path, true);
    if (served == literal) return 0;
    std::fprintf(stderr, "The profit test printed differently with the prefix evaluation:\n%s\n"
                         "and day by day:\n%s\n", served.c_str(), literal.c_str());
    return 1;
}

int16_t get16(const uint8_t* p)
{
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

bool same_config(const Config& a, const Config& b)
{
    if (a.DATA_FORMAT != b.DATA_FORMAT || a.QUIET_LEVEL != b.QUIET_LEVEL || a.MAX_QUOTES != b.MAX_QUOTES ||
        a.SYMBOL_TABLE_SIZE != b.SYMBOL_TABLE_SIZE || std::strcmp(a.ASCII_OUTPUT_FILE, b.ASCII_OUTPUT_FILE) != 0)
        return false;
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(a.MSP_DATA_DIR[i], b.MSP_DATA_DIR[i]) != 0) return false;
    return true;
}

void ignore_report(const char*, const char*) {}

}  // namespace

int fuzz_script(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    // #output_file opens any name the script gives; keep it in the scratch
    // directory ("/" is division elsewhere, so only such scripts change).
    if (mentions(text, "output_file"))
        for (char& c : text)
            if (c == '/') c = '_';
    return run_script_text(text);
}

int fuzz_metastock(const uint8_t* data, size_t size)
{
    reset_state(0, scratch.fuzzed);
    empty_directory(scratch.fuzzed);
    size_t master_size = size >= 2 ? static_cast<uint16_t>(get16(data)) : 0;
    const uint8_t* master = data + (size >= 2 ? 2 : size);
    size_t rest = size - (master - data);
    if (master_size > rest) master_size = rest;
    // Every record costs the walk a few file system calls; more records
    // than these reach nothing new and only slow the fuzzer down.
    if (master_size > MSP_RECORD * 17) master_size = MSP_RECORD * 17;
    write_file(scratch.fuzzed + "/MASTER", master, master_size);
    int file_number = master_size > MSP_RECORD ? master[MSP_RECORD] : 1;
    write_file(scratch.fuzzed + "/F" + std::to_string(file_number) + ".DAT", master + master_size,
               rest - master_size);
    install_data_walk();
    run_driver_over("walk.kel", nullptr);
    return 0;
}

int fuzz_chartpro(const uint8_t* data, size_t size)
{
    static const char* const names[] = {"IBM.PRO", "ibm.pro", "A.PRO", "FIFTEENCHARSXYZ.PRO",
                                        "SIXTEENCHARSWXYZ.PRO", ".HIDDEN.PRO", "IBM.PRO.PRO", "Mixed.Pro"};
    reset_state(1, scratch.fuzzed);
    empty_directory(scratch.fuzzed);
    if (size > 0) {
        write_file(scratch.fuzzed + "/" + names[data[0] % 8], data + 1, size - 1);
        // Two files for the same symbol when the high bit is set.
        if (data[0] & 0x80) write_file(scratch.fuzzed + "/IBM.pro", data + 1, (size - 1) / 2);
    }
    install_data_walk();
    run_driver_over("walk.kel", nullptr);
    return 0;
}

int fuzz_extended(const uint8_t* data, size_t size)
{
    reset_state(0, scratch.fuzzed);
    empty_directory(scratch.fuzzed);
    mspio.reported.clear();
    // A MASTER of two securities for EMASTER to name, one with its data.
    uint8_t master[3 * MSP_RECORD] = {2, 0, 2};
    for (int k = 1; k <= 2; ++k) {
        uint8_t* r = master + k * MSP_RECORD;
        r[0] = static_cast<uint8_t>(k);
        r[3] = 28;
        r[4] = 7;
        std::memset(r + 7, ' ', 16);
        std::memcpy(r + 7, k == 1 ? "FIRST NAME" : "SECOND    ", 10);
        r[33] = 'D';
        std::memset(r + 36, ' ', 15);
        std::memcpy(r + 36, k == 1 ? "ABC" : "XYZ", 3);
    }
    write_file(scratch.fuzzed + "/MASTER", master, sizeof master);
    static const uint8_t f1[3 * 28] = {0, 0, 3};
    write_file(scratch.fuzzed + "/F1.DAT", f1, sizeof f1);
    // Each part: two bytes of length, then its bytes (cut to what the input holds).
    auto part = [&](size_t limit) {
        size_t n = size >= 2 ? static_cast<uint16_t>(get16(data)) : 0;
        size_t skip = std::min<size_t>(size, 2);
        data += skip;
        size -= skip;
        n = std::min({n, size, limit});
        std::pair<const uint8_t*, size_t> out{data, n};
        data += n;
        size -= n;
        return out;
    };
    auto [xmaster, xmaster_size] = part(MSP_XMASTER_RECORD * 17);
    auto [emaster, emaster_size] = part(MSP_EMASTER_RECORD * 4);
    if (xmaster_size) write_file(scratch.fuzzed + "/XMASTER", xmaster, xmaster_size);
    if (emaster_size) write_file(scratch.fuzzed + "/Emaster", emaster, emaster_size);
    int file_number = xmaster_size >= 2 * MSP_XMASTER_RECORD ? get16(xmaster + MSP_XMASTER_RECORD + 65) & 0xffff : 256;
    write_file(scratch.fuzzed + "/F" + std::to_string(file_number) + ".MWD", data, size);
    install_data_walk();
    run_driver_over("walk.kel", nullptr);
    return 0;
}

int fuzz_csv(const uint8_t* data, size_t size)
{
    static const char* const names[] = {"IBM.csv", "ibm.CSV", "A.txt", "FIFTEENCHARSXYZ.prn",
                                        "SIXTEENCHARSWXYZ.csv", ".HIDDEN.csv", "IBM.csv.txt", "Mixed.Prn"};
    reset_state(2, scratch.fuzzed);
    empty_directory(scratch.fuzzed);
    if (size == 0) return 0;
    std::string name = names[data[0] % 8];
    write_file(scratch.fuzzed + "/" + name, data + 1, size - 1);
    // Two files when the high bit is set: the second the first half.
    if (data[0] & 0x80) write_file(scratch.fuzzed + "/second.csv", data + 1, (size - 1) / 2);
    install_data_walk();
    run_driver_over("walk.kel", nullptr);
    // What the folder reads, kelconv imports: the same quotes come back
    // from the MetaStock directory it writes.
    CsvFile file;
    std::string path = scratch.fuzzed + "/" + name;
    if (!read_csv_file(path, file)) return 0;
    std::string directory = scratch.root + "/imported";
    std::filesystem::remove_all(directory);
    FILE* null = std::fopen("/dev/null", "w");
    int status = import_csv(directory, {path}, null, null);
    std::fclose(null);
    if (status != 0) return 0;
    select_data_source(0);
    DirectoryHandle d = data_source.open_directory(directory.c_str());
    if (!d) {
        std::fprintf(stderr, "an imported directory does not open\n");
        return 1;
    }
    std::vector<SecurityRecord> listed;
    SecurityRecord r;
    while (data_source.read_security(d, &r)) listed.push_back(r);
    int bad = listed.size() != file.securities.size();
    for (size_t k = 0; k < listed.size() && !bad; ++k) {
        SecurityHandle s = data_source.open_security(d, &listed[k], listed[k].master_position);
        if (!s) {
            bad = 1;
            break;
        }
        QuoteRecord q;
        size_t i = 0;
        const std::vector<QuoteRecord>& want = file.securities[k].quotes;
        while (data_source.read_quote(s, &q) && !bad) {
            bad = i >= want.size() || std::memcmp(&q, &want[i], sizeof q) != 0;
            ++i;
        }
        bad = bad || i != want.size();
        data_source.close_security(s);
    }
    data_source.close_directory(d);
    if (bad) std::fprintf(stderr, "the imported directory reads other quotes than the CSV file\n");
    return bad;
}

int fuzz_config(const uint8_t* data, size_t size)
{
    reset_state(0, "");
    config = {};
    std::string path = scratch.root + "/kel.cnf";
    write_file(path, data, size);
    read_config(path.c_str(), config_table, ignore_report);
    // What kel writes back it must read back the same.
    Config read = config;
    std::string copy = scratch.root + "/written.cnf";
    if (write_config(copy.c_str(), config_table) != 0) {
        std::fprintf(stderr, "kel.cnf could not be written back\n");
        return 1;
    }
    config = {};
    read_config(copy.c_str(), config_table, ignore_report);
    if (!same_config(read, config)) {
        std::fprintf(stderr, "kel.cnf written back reads differently\n");
        return 1;
    }
    config = {};
    return 0;
}

int fuzz_tickers(const uint8_t* data, size_t size)
{
    reset_state(0, scratch.fixed);
    std::string path = scratch.root + "/list.tck";
    write_file(path, data, size);
    int16_t count = load_ticker_list(path.c_str());
    // Every entry is found, at its own index or at an equal earlier one.
    for (int16_t i = 0; i < count; ++i) {
        int16_t found = find_ticker(ticker_symbol(i));
        if (found < 0 || found > i || std::strcmp(ticker_symbol(found), ticker_symbol(i)) != 0) {
            std::fprintf(stderr, "ticker %d of %d is not found\n", i, count);
            return 1;
        }
    }
    install_data_walk();
    run_driver_over("walk.kel", path.c_str());
    reset_state(0, scratch.fixed);
    mark_listed_tickers(path.c_str());
    release_ticker_list();
    return 0;
}

int fuzz_selection(const uint8_t* data, size_t size)
{
    reset_state(0, scratch.fixed);
    std::string path = scratch.root + "/fuzz.sel";
    write_file(path, data, size);
    try {
        load_selection(path.c_str());
    } catch (const ScriptError&) {
        return 0;   // "Invalid SEL file": the builder shows it and stays open
    }
    return run_script_text(selection_script_text());
}

const FuzzTarget fuzz_targets[8] = {
    {"script", fuzz_script},   {"metastock", fuzz_metastock}, {"chartpro", fuzz_chartpro},
    {"config", fuzz_config},   {"tickers", fuzz_tickers},     {"selection", fuzz_selection},
    {"extended", fuzz_extended}, {"csv", fuzz_csv},
};
