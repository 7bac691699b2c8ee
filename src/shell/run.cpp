// The run driver: compiles a script once, sizes the quote arrays, walks the
// configured data directories and has the pmachine execute the script for
// every wanted security.  It reaches market data only through data_source,
// the language only through run_hooks and the ticker list only through the
// ticker store's routines.
#include "shell/run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "base/config.h"
#include "base/output.h"
#include "machine/errors.h"
#include "pmachine/stacks.h"
#include "pml/tickers.h"
#include "shell/startup.h"
#include "toolkit/filecase.h"

RunDriver run_driver;
RunHooks run_hooks;

namespace {

int64_t system_free_memory()
{
    // What the system reports as available ("MemAvailable", in kB).
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    char line[128];
    long long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
    std::fclose(f);
    return static_cast<int64_t>(kb) * 1024;
}

float** run_arrays[] = {&run.o, &run.h, &run.l, &run.c, &run.v, &run.oi, &run.dates, &run.p, &run.p1};

void on_interrupt(int)
{
    run_driver.break_requested = 1;
    std::signal(SIGINT, SIG_DFL);   // a second Ctrl-C ends kel at once
}

[[noreturn]] void break_hit()
{
    if (shell.message_window) win_activate(shell.message_window);
    line_error("BREAK hit");
}

// Between securities: Ctrl-Break ends the run, any other key pauses it.
// In plain mode no key is read; SIGINT is the break.
void pause_and_break_check()
{
    if (run_driver.break_requested) break_hit();
    if (shell.plain || !screen_running() || !run_driver.keys_pause) return;
    bool pause = false;
    while (keys_waiting()) {
        if (key_read() == KEY_BREAK) break_hit();
        pause = true;
    }
    if (!pause) return;
    status_paused(true);
    screen_refresh();
    int key = key_read();
    status_paused(false);
    if (key == KEY_BREAK) break_hit();
}

// Releases what a compile took and closes the output file.
void end_of_run_cleanup()
{
    if (run_hooks.free_declared_arrays) run_hooks.free_declared_arrays();
    if (run.trace_level >= 1 && run_hooks.symbol_heap_high)
        console_out("High Symbol Heap is %d\n", static_cast<int>(run_hooks.symbol_heap_high()));
    free_quote_arrays();
    if (run.output_file) {
        std::fclose(run.output_file);
        run.output_file = nullptr;
    }
}

// Reads the quotes of the open security into `to`: as many as the arrays
// hold in one go, then one more to see whether the security has more
// quotes than that (true; that quote is dropped; under #scan_date only one
// dated by then counts).
bool read_quotes(SecurityHandle security, const QuoteColumns& to)
{
    int32_t capacity = run.capacity > 0 ? run.capacity : 0;
    int32_t got = read_quote_columns(security, to, capacity);
    run.quote_count = static_cast<int16_t>(got);
    QuoteRecord extra;
    return got == capacity && data_source.read_quote(security, &extra) &&
           (run.scan_date <= 0 || extra.date <= run.scan_date);
}

QuoteColumns run_columns()
{
    return {run.dates, run.h, run.l, run.c, run.v, run.o, run.oi};
}

void compute_security()
{
    status_computing(static_cast<int32_t>(run_driver.place), static_cast<int32_t>(run_driver.plan.securities.size()));
    if (screen_running()) screen_refresh();
    math_traps_on();
    run_hooks.run_ticker();
    math_traps_off();
    run.first_ticker = 0;
}

// Quotes of this many fields hold a time of day after the date: the
// readers take daily quotes only.
constexpr uint8_t INTRADAY_FIELDS = 8;

bool intraday(const SecurityRecord& record)
{
    return record.field_count == INTRADAY_FIELDS;
}

// Under #scan_date: the quotes after it are dropped, and the security's
// last date is its last quote's, as if the run were on that day.
void cut_at_scan_date(SecurityRecord& record, const QuoteColumns& to)
{
    int16_t n = run.quote_count;
    while (n > 0 && to.date[n - 1] > run.scan_date) --n;
    run.quote_count = n;
    if (n > 0) record.last_date = to.date[n - 1];
}

// How many of the open security's quotes are dated on or before the scan
// date: a search over the file's dates, which stand in date order.
int32_t quotes_through_scan_date(SecurityHandle security, const SecurityRecord& record)
{
    int32_t low = 0, high = record.record_count - 1 > 0 ? record.record_count - 1 : 0;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        QuoteRecord quote;
        if (data_source.seek_quotes(security, static_cast<int16_t>(middle), 0) != 0 ||
            !data_source.read_quote(security, &quote))
            high = middle;
        else if (quote.date <= run.scan_date)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Opens the security of `record` and reads its quotes into `to` (the most
// recent ones when it has more than the arrays hold); `record` is
// completed by security_info.  UNOPENED when the data source could not open
// it (it has said why).
Verdict load_security(DirectoryHandle dir, SecurityRecord& record, const QuoteColumns& to)
{
    run.quote_count = 0;
    if (intraday(record)) return Verdict::INTRADAY;
    SecurityHandle security = data_source.open_security(dir, &record, record.master_position);
    if (!security) return Verdict::UNOPENED;
    data_source.security_info(security, &record);
    // The quotes read are the last the arrays hold: the last of the file,
    // or under #scan_date the last up to that date.
    const int32_t through = run.scan_date > 0 ? quotes_through_scan_date(security, record) : record.record_count - 1;
    if (through >= run.capacity) data_source.seek_quotes(security, static_cast<int16_t>(through - run.capacity), 0);
    else if (through < record.record_count - 1) data_source.seek_quotes(security, 0, 0);
    bool too_many = read_quotes(security, to);
    data_source.close_security(security);
    if (!too_many && run.scan_date > 0) cut_at_scan_date(record, to);
    return too_many ? Verdict::TOO_MANY : run.quote_count < 2 ? Verdict::TOO_FEW : Verdict::COMPUTE;
}

void say_nothing(const char*) {}

// Whether the run will compute the security of `record`: loaded as the run
// will load it, without a word (the run reports what it finds when it
// gets there).
bool will_compute(DirectoryHandle dir, SecurityRecord record)
{
    const Complaints sinks = output_channels.complaints;
    output_channels.complaints = {say_nothing, say_nothing};
    const bool computed = load_security(dir, record, run_columns()) == Verdict::COMPUTE;
    output_channels.complaints = sinks;
    run.quote_count = 0;
    return computed;
}

// Adds the securities of one open directory that the run wants to the
// plan; false once the ticker list is exhausted.
bool plan_directory(DirectoryHandle dir, int slot)
{
    RunPlan& plan = run_driver.plan;
    const int16_t list_count = ticker_count();
    const size_t first = plan.securities.size();
    bool exhausted = false;
    SecurityRecord record;
    bool any = false;
    while (!exhausted && data_source.read_security(dir, &record)) {
        any = true;
        if (list_count > 0) {
            int16_t entry = find_ticker(record.symbol);
            if (entry < 0) continue;
            consume_ticker(entry);
            exhausted = ++run.list_tickers_found >= list_count;
        }
        plan.securities.push_back({slot, record});
    }
    plan.empty[slot] = !any;
    // The last one computed, looked for from the end: most often the last
    // one wanted, so one security is read ahead.
    for (size_t i = plan.securities.size(); i > first; --i)
        if (will_compute(dir, plan.securities[i - 1].record)) {
            plan.last_computed = static_cast<int32_t>(i - 1);
            break;
        }
    return !exhausted;
}

// The message of a directory that holds no security of the configured
// format, where there is one.
void say_when_empty(int slot)
{
    static const char* const files[] = {nullptr, "ChartPro (.PRO)", "CSV (.csv, .txt, .prn)"};
    if (run_driver.plan.empty[slot] && (config.DATA_FORMAT == 1 || config.DATA_FORMAT == 2))
        console_out("No %s files in %s\n", files[config.DATA_FORMAT], config.MSP_DATA_DIR[slot]);
}

// Why a directory could not be opened.
void say_not_opened(const char* directory)
{
    struct stat info;
    const bool exists = stat(directory, &info) == 0 && S_ISDIR(info.st_mode);
    const std::string master = data_file_path(directory, "MASTER");
    if (config.DATA_FORMAT != 1 && config.DATA_FORMAT != 2 && exists && stat(master.c_str(), &info) != 0)
        console_out("No MetaStock (MASTER) file in %s\n", directory);
    else
        console_out("MSP directory '%s' not found.\n", directory);
}

// Finds every security the run will compute before the first one runs,
// so that the first and the last of them are known; reports the ticker
// list's symbols that no directory holds.
void make_plan(int last_slot)
{
    RunPlan& plan = run_driver.plan;
    plan = RunPlan{};
    bool wanting = true;   // until the ticker list is used up
    for (int slot = 0; slot <= last_slot; ++slot) {
        const char* directory = config.MSP_DATA_DIR[slot];
        if (!directory[0]) continue;
        // Past the list's end a directory is only opened: a missing one
        // still ends the run.
        DirectoryHandle dir = data_source.open_directory(directory);
        if (!dir) {
            plan.missing_slot = slot;
            break;
        }
        if (wanting) wanting = plan_directory(dir, slot);
        data_source.close_directory(dir);
    }
    for (int16_t i = 0; i < ticker_count(); ++i)
        if (ticker_symbol(i)[0]) print_run("Ticker %s not found in the data directories\n", ticker_symbol(i));
}

// The next planned security of directory `slot` becomes the current one;
// false when the directory has no more.
bool next_planned(int slot)
{
    const RunPlan& plan = run_driver.plan;
    if (run_driver.next >= plan.securities.size() || plan.securities[run_driver.next].slot != slot) return false;
    const size_t k = run_driver.next++;
    run_driver.place = k + 1;
    run.current = plan.securities[k].record;
    run.last_ticker = static_cast<int16_t>(static_cast<int32_t>(k) == plan.last_computed);
    return true;
}

// The next planned security of directory `slot` that the data source can
// open (it says why it cannot), its quotes read into `to`; false when the
// directory has no more.
bool load_next(DirectoryHandle dir, int slot, const QuoteColumns& to, Verdict* verdict)
{
    while (next_planned(slot)) {
        *verdict = load_security(dir, run.current, to);
        if (*verdict != Verdict::UNOPENED) return true;
    }
    return false;
}

// A security's turn begins: the break check (a break closes the
// directory) and the status line.
void announce_security(DirectoryHandle dir)
{
    try {
        pause_and_break_check();
    } catch (const ScriptError&) {
        data_source.close_directory(dir);
        throw;
    }
    status_reading(run.current.symbol);
}

// A security's quotes are in the arrays: the script executed, or the
// reason it is not.
void take_security(DirectoryHandle dir, Verdict verdict)
{
    if (verdict == Verdict::TOO_MANY) {
        print_run("Too many quotes for symbol %s..skipping\n", run.current.symbol);
    } else if (verdict == Verdict::INTRADAY) {
        print_run("%s holds intraday quotes (%d fields)..skipping\n", run.current.symbol, INTRADAY_FIELDS);
    } else if (verdict == Verdict::TOO_FEW) {
        print_run("Less than 2 quotes for symbol %s..skipping\n", run.current.symbol);
    } else {
        try {
            compute_security();
        } catch (const ScriptError&) {
            math_traps_off();
            data_source.close_directory(dir);
            throw;
        }
    }
}

// The members' columns, allocated once for the run; false when the memory
// is not there (the run then reads one security at a time).
bool group_columns(int16_t size)
{
    if (run_group.size >= size) return true;
    if (run_group.no_room) return false;
    size_t n = run.capacity > 0 ? static_cast<size_t>(run.capacity) : 1;
    for (int16_t m = run_group.size; m < size; ++m)
        for (float*& column : run_group.members[m].columns) {
            if (!column) column = static_cast<float*>(std::calloc(n, sizeof(float)));
            if (!column) {
                run_group.no_room = true;
                return false;
            }
        }
    run_group.size = size;
    return true;
}

void free_group_columns()
{
    for (GroupMember& m : run_group.members)
        for (float*& column : m.columns) {
            std::free(column);
            column = nullptr;
        }
    // The serial goes on counting: nothing computed for a group of an
    // earlier run may pass for one of the next.
    const uint32_t serial = run_group.serial;
    run_group = {};
    run_group.serial = serial;
}

// How many securities to read at a time: what the engine asks for once it
// has seen the script execute (after the first security), one otherwise.
int16_t securities_at_a_time()
{
    if (run.first_ticker || !run_hooks.securities_ahead) return 1;
    int16_t wanted = run_hooks.securities_ahead();
    if (wanted > RunGroup::MAX_MEMBERS) wanted = RunGroup::MAX_MEMBERS;
    return wanted > 1 && group_columns(wanted) ? wanted : 1;
}

// Reads up to `size` wanted securities of directory `slot` into the
// group; the count read.
int16_t read_group(DirectoryHandle dir, int slot, int16_t size)
{
    run_group.count = 0;
    while (run_group.count < size) {
        GroupMember& m = run_group.members[run_group.count];
        const QuoteColumns to{m.columns[0], m.columns[1], m.columns[2], m.columns[3],
                              m.columns[4], m.columns[5], m.columns[6]};
        if (!load_next(dir, slot, to, &m.verdict)) break;
        ++run_group.count;
        m.security = run.current;
        m.quote_count = run.quote_count;
        m.last_ticker = run.last_ticker;
        m.place = run_driver.place;
    }
    ++run_group.serial;
    return run_group.count;
}

// Member k's turn: its record, flags and quotes where reading it alone
// would have left them.  The member's columns stand for the quote arrays
// in its turn (nothing reads a quote array past the security's quotes, so
// what lies there does not matter); they stay the member's, for a call of
// the group computed later in the turn.
void enter_member(int16_t k)
{
    const GroupMember& m = run_group.members[k];
    run.current = m.security;
    run.last_ticker = m.last_ticker;
    run.quote_count = m.quote_count;
    run_driver.place = m.place;
    for (int i = 0; i < MEMBER_COLUMNS; ++i) {
        run_group.own_arrays[i] = run_column(i);
        run_column(i) = m.columns[i];
    }
    run_group.current = k;
}

// The member's turn is over: the quote arrays are the run's own again.
void leave_member()
{
    if (run_group.current < 0) return;
    for (int i = 0; i < MEMBER_COLUMNS; ++i) run_column(i) = run_group.own_arrays[i];
    run_group.current = -1;
}

}  // namespace

int16_t quote_capacity(int64_t free_bytes, int16_t requested)
{
    int64_t per_quote = free_bytes > 0 ? free_bytes / 72 : 0;
    uint16_t capacity = static_cast<uint16_t>(per_quote > 65535 ? 65535 : per_quote);
    capacity = static_cast<uint16_t>(capacity / 10 * 9);
    uint16_t limit = static_cast<uint16_t>(requested < 0 ? 0 : requested);
    if (capacity > limit) capacity = limit;
    return static_cast<int16_t>(capacity > 32767 ? 32767 : capacity);
}

void alloc_quote_arrays()
{
    int64_t free_bytes = run_driver.free_memory ? run_driver.free_memory() : system_free_memory();
    if (run.trace_level) console_out("Remaining memory is %ld\n", static_cast<long>(free_bytes));
    run.capacity = quote_capacity(free_bytes, run.requested_quotes);
    if (run.capacity < run.requested_quotes)
        console_err("KELRUN - memory available for %d MSP quotes per stock symbol\r\n", run.capacity);
    size_t n = run.capacity > 0 ? static_cast<size_t>(run.capacity) : 1;
    bool failed = false;
    for (float** a : run_arrays)
        if (!(*a = static_cast<float*>(std::calloc(n, sizeof(float))))) failed = true;
    for (float*& a : run_driver.intermediate)
        if (!(a = static_cast<float*>(std::calloc(n, sizeof(float))))) failed = true;
    if (failed) line_error("Not enough storage. Decrease MAX_QUOTES");
    set_intermediate_arrays(run_driver.intermediate, 9);
}

void free_quote_arrays()
{
    free_group_columns();
    set_intermediate_arrays(nullptr, 9);
    for (float** a : run_arrays) {
        std::free(*a);
        *a = nullptr;
    }
    for (float*& a : run_driver.intermediate) {
        std::free(a);
        a = nullptr;
    }
}

namespace {

// Computes the planned securities of directory `slot`; -1 when the
// directory cannot be opened (the run ends there).
int16_t run_directory(int slot)
{
    const char* directory = config.MSP_DATA_DIR[slot];
    status_headers();
    const RunPlan& plan = run_driver.plan;
    if (slot == plan.missing_slot) {
        say_not_opened(directory);
        return -1;
    }
    say_when_empty(slot);
    if (run_driver.next >= plan.securities.size() || plan.securities[run_driver.next].slot != slot) return 0;
    DirectoryHandle dir = data_source.open_directory(directory);
    if (!dir) {
        say_not_opened(directory);
        return -1;
    }
    for (;;) {
        const int16_t size = securities_at_a_time();
        if (size > 1) {
            if (read_group(dir, slot, size) == 0) break;
            struct Outside {   // also when the run ends in a member's turn
                ~Outside() { leave_member(); }
            } outside;
            for (int16_t k = 0; k < run_group.count; ++k) {
                enter_member(k);
                announce_security(dir);
                take_security(dir, run_group.members[k].verdict);
                leave_member();
            }
            continue;
        }
        if (!next_planned(slot)) break;
        announce_security(dir);
        const Verdict verdict = load_security(dir, run.current, run_columns());
        if (verdict != Verdict::UNOPENED) take_security(dir, verdict);
    }
    data_source.close_directory(dir);
    return 0;
}

}  // namespace

int16_t kelrun_main(int argc, const char* argv[])
{
    install_output_channels();
    install_math_error_handler();
    run.output_file = nullptr;
    run.requested_quotes = config.MAX_QUOTES < 0 ? 0 : config.MAX_QUOTES;
    if (!run.printer) run.printer = print_message;
    if (shell.plain) {
        run_driver.break_requested = 0;
        std::signal(SIGINT, on_interrupt);
    }

    // Nothing of an earlier run in the same session carries over: a run
    // without a list computes every security, not the leftovers of the last list.
    run.script_name = argc >= 2 && argv[1] && *argv[1] ? argv[1] : "kel.scr";
    add_default_extension(run.script_name, ".kel");
    run_driver.ticker_list_name.clear();
    load_ticker_list(nullptr);
    if (argc >= 3 && argv[2]) {
        run_driver.ticker_list_name = argv[2];
        add_default_extension(run_driver.ticker_list_name, ".tck");
        if (load_ticker_list(run_driver.ticker_list_name.c_str()) == -1) return -1;
    }

    run.declared_array_limit = 10;
    run.trace_level = config.QUIET_LEVEL;
    run.capacity = run.requested_quotes;
    run.look_back = 2;
    run.profit_test = 0;
    run.scan_date = 0;
    run.list_tickers_found = 0;

    if (!run_hooks.compile || !run_hooks.run_ticker) {
        print_run("The script language is not built into this kel yet: %s cannot be compiled\n",
                  run.script_name.c_str());
        return -1;
    }
    int16_t compiled = run_hooks.compile(run.script_name.c_str(), config.SYMBOL_TABLE_SIZE);
    if (compiled < 0) {
        end_of_run_cleanup();
        return compiled;
    }
    if (run_hooks.reset_report) run_hooks.reset_report();

    try {
        alloc_quote_arrays();
    } catch (const ScriptError&) {
        end_of_run_cleanup();
        return -1;   // the error has been reported; the run did not happen
    }

    run.last_ticker = 0;
    run.first_ticker = 1;
    run.list_tickers_found = 0;
    int last_slot = -1;
    for (int slot = 0; slot < 5; ++slot)
        if (config.MSP_DATA_DIR[slot][0]) last_slot = slot;
    if (last_slot < 0) {
        if (shell.config_found)
            print_run("No data directory is configured (MSP_DATA_DIR0 to MSP_DATA_DIR4 in kel.cnf)\n");
        else
            print_run("No kel.cnf in the current directory (data directories are set there: MSP_DATA_DIR0 = path)\n");
    }
    make_plan(last_slot);
    run_driver.next = 0;

    int16_t result = 0;
    for (int slot = 0; slot <= last_slot; ++slot) {
        if (!config.MSP_DATA_DIR[slot][0]) continue;
        try {
            if (run_directory(slot) == -1) {
                result = -1;
                break;
            }
        } catch (const ScriptError&) {
            result = -1;
            break;
        }
    }
    end_of_run_cleanup();
    if (shell.plain) std::signal(SIGINT, SIG_DFL);
    return result;
}
