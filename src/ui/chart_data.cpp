// What a chart shows, read and computed: the securities of the data
// directories, one security's quotes, and the values of an expression or of
// a profit test, computed by the run driver over that security alone.
#include <fenv.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/config.h"
#include "base/output.h"
#include "machine/errors.h"
#include "pmachine/symtab.h"
#include "pml/tickers.h"
#include "shell/run.h"
#include "shell/startup.h"
#include "toolkit/screen.h"
#include "trading/profit.h"
#include "ui/chart.h"

namespace {

constexpr int32_t CHART_CAPACITY = 32767;
constexpr const char* VALUES = "chart_values";
// Written into the result array before the run: an element still holding
// it was never assigned, so the expression gave no array.
constexpr uint32_t UNSET_BITS = 0x7FC0C4A7u;

// The expression's line of the chart's script, named for the report.
struct ExpressionName {
    const char* what = "";
    int16_t skip = 0;
};

// One run of the driver for a chart: what it printed and what the run's
// arrays held when the security had been computed.
struct ChartRun {
    std::string text;
    std::string report;           // the fatal report, when there was one
    bool computed = false;
    bool array = false;
    int faults = 0;               // floating-point exceptions the script raised
    std::vector<float> values, dates, closes;
    ExpressionName name;
    void (*real_run_ticker)() = nullptr;
};
ChartRun chart_run;

void capture(const char* text) { chart_run.text += text; }
void capture_report(const char* text) { chart_run.report += text; }

bool name_expression_line(int16_t line, LineName* name)
{
    if (line != 2) return false;
    name->name = chart_run.name.what;
    name->skip = chart_run.name.skip;
    return true;
}

void capture_printer(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    capture(text);
}

bool unset(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == UNSET_BITS;
}

// The run's run_ticker for a chart: the result array marked as unset, the
// script executed without traps (a math error must not end kel while a
// chart is open: the exceptions are read afterwards), the arrays copied.
void chart_ticker()
{
    const int n = run.quote_count;
    Symbol* x = find_symbol(VALUES, static_cast<int16_t>(std::strlen(VALUES)));
    float* elements = x ? element_pointer(x->value.ref) : nullptr;
    if (elements) {
        float marker;
        std::memcpy(&marker, &UNSET_BITS, sizeof marker);
        for (int i = 0; i < n; ++i) elements[i] = marker;
    }
    chart_run.computed = true;
    chart_run.dates.assign(run.dates, run.dates + n);
    chart_run.closes.assign(run.c, run.c + n);
    math_traps_off();
    chart_run.real_run_ticker();
    chart_run.faults = fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
    math_traps_off();
    if (elements) {
        chart_run.values.assign(elements, elements + n);
        chart_run.array = n > 0 && !unset(elements[0]);
    }
}

// Every channel of a run into chart_run.text, the chart's run_ticker in
// the engine's place, and all as it was when the run ends.
struct CaptureGuard {
    Printer printer = run.printer;
    void (*report)(const char*) = error_state.report;
    void (*trace)(const char*) = error_state.trace;
    void (*warning)(const char*) = error_state.warning;
    bool (*name_line)(int16_t, LineName*) = error_state.name_line;
    void (*sink)(const char*) = shell.screen_sink;
    Complaints complaints = output_channels.complaints;
    void (*run_ticker)() = run_hooks.run_ticker;
    void (*reset_report)() = run_hooks.reset_report;
    CaptureGuard()
    {
        // A chart opened over the selection results leaves their report be.
        run_hooks.reset_report = nullptr;
        run.printer = capture_printer;
        error_state.report = capture_report;
        error_state.trace = capture;
        error_state.warning = capture;
        error_state.name_line = *chart_run.name.what ? name_expression_line : nullptr;
        shell.screen_sink = capture;
        output_channels.complaints.error = capture;
        output_channels.complaints.message = capture;
        chart_run.real_run_ticker = run_hooks.run_ticker;
        run_hooks.run_ticker = chart_ticker;
    }
    ~CaptureGuard()
    {
        run.printer = printer;
        error_state.report = report;
        error_state.trace = trace;
        error_state.warning = warning;
        error_state.name_line = name_line;
        shell.screen_sink = sink;
        output_channels.complaints = complaints;
        run_hooks.run_ticker = run_ticker;
        run_hooks.reset_report = reset_report;
    }
};

// A directory of its own for the run's script and one-symbol ticker list.
struct RunFiles {
    std::string dir;
    RunFiles()
    {
        char name[] = "/tmp/kelchartXXXXXX";
        if (mkdtemp(name)) dir = name;
    }
    ~RunFiles()
    {
        if (dir.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

// Keys typed while a chart computes are the chart's, not a pause of the
// run: they stay queued until the run is over.  A chart's run over one
// security makes none of the script's files: they hold the user's run
// over the whole list.
struct ChartRunSettings {
    bool keys_paused = run_driver.keys_pause;
    bool files_written = run.writes_files;
    ChartRunSettings()
    {
        run_driver.keys_pause = false;
        run.writes_files = false;
    }
    ~ChartRunSettings()
    {
        run_driver.keys_pause = keys_paused;
        run.writes_files = files_written;
    }
};

// Runs `script` (a path) over `symbol` through the driver; the result.
// `name` names the script's expression line in its reports.
int16_t run_for_chart(const std::string& script, const std::string& symbol, const std::string& list,
                      ExpressionName name = {})
{
    std::ofstream(list) << symbol << "\n";
    chart_run = ChartRun{};
    chart_run.name = name;
    if (!run_hooks.run_ticker) return -1;
    ChartRunSettings settings;
    CaptureGuard guard;
    const char* argv[] = {"KEL", script.c_str(), list.c_str()};
    return kelrun_main(3, argv);
}

// Why the run computed nothing: its fatal report (the compile error with
// the line and the caret), else its last line.
std::string run_message()
{
    std::string text = chart_run.report.empty() ? chart_run.text : chart_run.report;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (chart_run.report.empty()) {
        size_t start = text.rfind('\n');
        text = start == std::string::npos ? text : text.substr(start + 1);
    }
    if (text.find("Less than 2 quotes") != std::string::npos) return "needs 2 quotes or more";
    if (text.find("Too many quotes") != std::string::npos) return "has more quotes than MAX_QUOTES";
    return text.empty() ? "not computed" : text;
}

const char* fault_name(int faults)
{
    if (faults & FE_DIVBYZERO) return "division by zero";
    if (faults & FE_OVERFLOW) return "overflow";
    return "invalid operation";
}

// Where the run's first quote sits among the chart's: the run holds the
// latest quotes; -1 when its last date is not the chart's.
int run_offset(const ChartQuotes& quotes)
{
    int n = static_cast<int>(chart_run.dates.size());
    int offset = quotes.count() - n;
    if (n == 0 || offset < 0 || chart_run.dates.back() != quotes.dates.back()) return -1;
    return offset;
}

struct JournalLine {
    char date[16];
    char action[16];
    int shares;
    float cash;
};

// A trade line of the profit test's journal: date, action, shares, price,
// points, cash, profit, total profit.
bool parse_journal_line(const std::string& line, JournalLine* out)
{
    float price, points;
    if (line.size() < 9 || line[2] != '/' || line[5] != '/') return false;
    if (std::sscanf(line.c_str(), "%15s %15s %d %f %f %f", out->date, out->action, &out->shares, &price, &points,
                    &out->cash) != 6)
        return false;
    static const std::set<std::string> actions = {"Buy", "Sell", "Short", "Cover", "Stop"};
    return actions.count(out->action) > 0;
}

}  // namespace

std::vector<SecurityRecord> chart_securities(const std::string& ticker_list)
{
    std::vector<SecurityRecord> found;
    bool listed = !ticker_list.empty();
    if (listed && load_ticker_list(ticker_list.c_str()) <= 0) {
        load_ticker_list(nullptr);
        return found;
    }
    std::set<std::string> seen;
    for (const char* directory : config.MSP_DATA_DIR) {
        if (!directory[0]) continue;
        DirectoryHandle dir = data_source.open_directory(directory);
        if (!dir) continue;
        SecurityRecord record;
        while (data_source.read_security(dir, &record)) {
            if (listed && find_ticker(record.symbol) < 0) continue;
            if (seen.insert(record.symbol).second) found.push_back(record);
        }
        data_source.close_directory(dir);
    }
    load_ticker_list(nullptr);
    return found;
}

ChartQuotes read_chart_quotes(const std::string& symbol)
{
    ChartQuotes quotes;
    quotes.symbol = symbol;
    quotes.problem = "not found in the data directories";
    for (const char* directory : config.MSP_DATA_DIR) {
        if (!directory[0]) continue;
        DirectoryHandle dir = data_source.open_directory(directory);
        if (!dir) continue;
        SecurityRecord record;
        bool done = false;
        while (!done && data_source.read_security(dir, &record)) {
            if (symbol != record.symbol) continue;
            done = true;
            quotes.name = record.name;
            SecurityHandle security = data_source.open_security(dir, &record, record.master_position);
            if (!security) {
                quotes.problem = "cannot be opened";
                break;
            }
            data_source.security_info(security, &record);
            if (record.record_count > CHART_CAPACITY)
                data_source.seek_quotes(security, static_cast<int16_t>(record.record_count - CHART_CAPACITY - 1), 0);
            std::vector<float> oi(CHART_CAPACITY);
            for (auto* column : {&quotes.dates, &quotes.highs, &quotes.lows, &quotes.closes, &quotes.volumes,
                                 &quotes.opens})
                column->assign(CHART_CAPACITY, 0.0f);
            QuoteColumns to = {quotes.dates.data(), quotes.highs.data(),   quotes.lows.data(), quotes.closes.data(),
                               quotes.volumes.data(), quotes.opens.data(), oi.data()};
            int32_t got = read_quote_columns(security, to, CHART_CAPACITY);
            data_source.close_security(security);
            for (auto* column : {&quotes.dates, &quotes.highs, &quotes.lows, &quotes.closes, &quotes.volumes,
                                 &quotes.opens})
                column->resize(static_cast<size_t>(got));
            quotes.problem = got == 0 ? "has no quotes" : "";
        }
        data_source.close_directory(dir);
        if (done) break;
    }
    return quotes;
}

ChartSeries compute_chart_series(const ChartQuotes& quotes, const std::string& expression, const char* what)
{
    ChartSeries series;
    RunFiles files;
    std::string script = files.dir + "/CHART.KEL";
    const std::string assigned = std::string(VALUES) + " := ";
    std::ofstream(script) << VALUES << " : array;\n" << assigned << expression << ";\n";
    int16_t result = run_for_chart(script, quotes.symbol, files.dir + "/CHART.TCK",
                                   {what, static_cast<int16_t>(assigned.size())});
    if (result != 0 || !chart_run.computed) {
        series.error = run_message();
        return series;
    }
    series.offset = run_offset(quotes);
    if (series.offset < 0) {
        series.error = "the run read other quotes";
        return series;
    }
    // A script would have ended at the math error; the chart draws what was
    // computed and says so.
    if (chart_run.faults) series.error = std::string("math error: ") + fault_name(chart_run.faults);
    else if (!chart_run.array) series.error = "is not an array";
    if (chart_run.array) series.values = chart_run.values;
    return series;
}

ProfitChart compute_profit_chart(const ChartQuotes& quotes, const std::string& script)
{
    ProfitChart chart;
    RunFiles files;
    int16_t result = run_for_chart(script, quotes.symbol, files.dir + "/CHART.TCK");
    ChartSeries& equity = chart.equity;
    if (result != 0 || !chart_run.computed) {
        equity.error = run_message();
        return chart;
    }
    equity.offset = run_offset(quotes);
    if (equity.offset < 0) {
        equity.error = "the run read other quotes";
        return chart;
    }
    // The journal in the order it was printed; each line's date is a test
    // day's, found from the day of the line before on.
    std::vector<JournalLine> journal;
    size_t at = 0;
    const std::string& text = chart_run.text;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        size_t cash = line.find("Initial Cash $");
        if (cash != std::string::npos) chart.initial_cash = std::strtof(line.c_str() + cash + 14, nullptr);
        JournalLine entry;
        if (parse_journal_line(line, &entry)) journal.push_back(entry);
        at = end + 1;
    }
    const int n = static_cast<int>(chart_run.dates.size());
    equity.values.assign(static_cast<size_t>(n), chart.initial_cash);
    float cash = chart.initial_cash;
    int shares = 0;   // negative while short
    size_t next = 0;
    for (int day = 0; day < n; ++day) {
        char date[16];
        date_text(chart_run.dates[static_cast<size_t>(day)], date);
        for (; next < journal.size() && std::strcmp(journal[next].date, date) == 0; ++next) {
            const JournalLine& trade = journal[next];
            std::string action = trade.action;
            bool buying = action == "Buy" || action == "Cover" || (action == "Stop" && shares < 0);
            if (action == "Buy") shares = trade.shares;
            else if (action == "Short") shares = -trade.shares;
            else shares = 0;
            cash = trade.cash;
            chart.trades.push_back({equity.offset + day, buying});
        }
        equity.values[static_cast<size_t>(day)] = static_cast<float>(
            static_cast<double>(cash) + shares * static_cast<double>(chart_run.closes[static_cast<size_t>(day)]));
    }
    if (next < journal.size()) equity.error = "some trades fall on no quote";
    return chart;
}
