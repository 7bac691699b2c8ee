// #profit_test, #max_quotes and #output_file, the profit test's fills,
// costs, sizing, report and files, and #scan_date.  Their complaints are
// warnings through the message printer; the compile goes on, and a
// directive with a complaint changes nothing.
#include "compiler/directives.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/config.h"
#include "compiler/lexer.h"
#include "machine/errors.h"
#include "machine/machine.h"
#include "pmachine/tokens.h"
#include "trading/figures.h"
#include "trading/profit.h"

Directives directives;

namespace {

bool integer_constant()
{
    return lexer.current == NUM && lexer.symbol->type == INTEGER;
}

bool string_constant()
{
    return lexer.current == ID && lexer.symbol->type == STRING;
}

void profit_test(const char* name)
{
    directives.profit_line = error_state.line;
    advance();
    if (lexer.current == LONG) directives.side = 'l';
    else if (lexer.current == SHORT) directives.side = 's';
    else print_run("Expected LONG or SHORT on %s\n", name);
    advance();
    if (integer_constant()) directives.cash = static_cast<float>(lexer.symbol->value.i);
    else print_run("Expected cash amount for %s\n", name);
    run.profit_test = 1;
}

void max_quotes(const char* name)
{
    advance();
    if (!integer_constant()) {
        print_run("Incorrect argument to %s\n", name);
        return;
    }
    int16_t limit = lexer.symbol->value.i;
    if (limit > config.MAX_QUOTES) print_run("Cannot increase %s\n", name);
    else run.requested_quotes = limit;
}

void output_file(const char* name)
{
    advance();
    if (!string_constant()) {
        print_run("Incorrect filename argument to %s\n", name);
        return;
    }
    if (!run.writes_files) return;
    // A second #output_file closes the first file.
    if (run.output_file) std::fclose(run.output_file);
    run.output_file = std::fopen(heap_text(lexer.symbol->value.ref), "w");
}

constexpr size_t FILE_NAME_LIMIT = 79;   // characters of a file name, as #output_file holds

// Whether another token of the directive's line follows (a comment ends it).
bool more_on_line()
{
    int16_t c;
    do c = read_char(); while (c == ' ' || c == '\t');
    unread_char(c);
    return c >= 0 && c != '\n' && c != '{';
}

// The rest of a line a directive could not use, so that it does not reach
// the statements.
void skip_line()
{
    while (more_on_line()) advance();
}

// The next token of the line as a number (a leading minus taken); false
// when there is none.
bool number_on_line(double* value)
{
    if (!more_on_line()) return false;
    advance();
    double sign = 1;
    if (lexer.current == '-' && more_on_line()) {
        sign = -1;
        advance();
    }
    if (lexer.current != NUM) return false;
    *value = sign * (lexer.symbol->type == INTEGER ? lexer.symbol->value.i : lexer.symbol->value.r);
    return true;
}

// A percentage of a price or a value: 0 up to, not including, 100.
bool percentage(double value)
{
    return value >= 0 && value < 100;
}

bool word_is(const char* word)
{
    return lexer.has_symbol && lexer.current != NUM && std::strcmp(lexer.symbol->name(), word) == 0;
}

void commission(const char* name)
{
    double part[3] = {0, 0, 0};
    bool read = number_on_line(&part[0]);
    for (int k = 1; read && k < 3 && more_on_line(); ++k) read = number_on_line(&part[k]);
    if (!read) {
        print_run("Incorrect argument to %s\n", name);
    } else if (!percentage(part[0]) || part[1] < 0 || part[2] < 0 || part[1] > 1e9 || part[2] > 1e9) {
        print_run("Incorrect percentage or amount to %s\n", name);
    } else {
        TradeSettings& s = profit_tester.settings;
        s.commission_pct = part[0];
        s.commission_fixed = part[1];
        s.commission_min = part[2];
    }
}

void slippage(const char* name)
{
    double pct = 0;
    if (!number_on_line(&pct)) print_run("Incorrect argument to %s\n", name);
    else if (!percentage(pct)) print_run("Incorrect percentage or amount to %s\n", name);
    else profit_tester.settings.slippage_pct = pct;
}

void fill(const char* name)
{
    if (more_on_line()) advance();
    if (word_is("close")) profit_tester.settings.next_open = false;
    else if (word_is("next_open")) profit_tester.settings.next_open = true;
    else print_run("Expected CLOSE or NEXT_OPEN on %s\n", name);
}

void position_size(const char* name)
{
    if (more_on_line()) advance();
    TradeSettings& s = profit_tester.settings;
    if (word_is("all")) {
        s.sizing = Sizing::ALL;
        s.sized = true;
        return;
    }
    const bool cash = word_is("cash");
    if (!cash && !word_is("percent")) {
        print_run("Expected ALL, CASH or PERCENT on %s\n", name);
        return;
    }
    double amount = 0;
    if (!number_on_line(&amount)) print_run("Incorrect argument to %s\n", name);
    else if (cash ? !(amount > 0 && amount <= 1e12) : !(amount > 0 && amount <= 100))
        print_run("Incorrect percentage or amount to %s\n", name);
    else {
        s.sizing = cash ? Sizing::CASH : Sizing::PERCENT;
        s.size = amount;
        s.sized = true;
    }
}

// The file name of #trades_file or #equity_file, created now with its
// header: the run then writes its rows.
void csv_file(const char* name, bool trades)
{
    if (more_on_line()) advance();
    if (!string_constant()) {
        print_run("Incorrect filename argument to %s\n", name);
        return;
    }
    const char* file = heap_text(lexer.symbol->value.ref);
    if (std::strlen(file) > FILE_NAME_LIMIT) {
        print_run("File name longer than %d characters for %s\n", static_cast<int>(FILE_NAME_LIMIT), name);
        return;
    }
    if (!run.writes_files) return;
    if (!(trades ? open_trades_file(file) : open_equity_file(file))) {
        print_run("Cannot create %s for %s\n", file, name);
        return;
    }
    (trades ? profit_tester.settings.trades_file : profit_tester.settings.equity_file) = file;
}

int days_in_month(long year, long month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// YYYYMMDD, or the YYMMDD of kel's dates (year - 1900, so 1231201 is
// 1 December 2023).
void scan_date(const char* name)
{
    bool read = false;
    long year = 0;
    long month = 0;
    long day = 0;
    if (more_on_line()) {
        advance();
        const size_t digits = std::strspn(lexer.lexeme, "0123456789");
        if (lexer.current == NUM && digits == std::strlen(lexer.lexeme) && digits >= 5 && digits <= 8) {
            const long v = std::strtol(lexer.lexeme, nullptr, 10);
            year = digits == 8 ? v / 10000 : 1900 + v / 10000;
            month = v / 100 % 100;
            day = v % 100;
            read = year >= 1900 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
        }
    }
    if (!read) {
        print_run("Incorrect date to %s (YYYYMMDD)\n", name);
        return;
    }
    run.scan_date = static_cast<float>((year - 1900) * 10000 + month * 100 + day);
}

// The new directives go by the name of their first word: scripts keep
// their own variables of those names.
struct NamedDirective {
    const char* word;
    void (*read)(const char* name);
};
const NamedDirective named_directives[] = {
    {"commission", commission},
    {"slippage", slippage},
    {"fill", fill},
    {"position_size", position_size},
    {"report", [](const char*) { profit_tester.settings.report = true; }},
    {"trades_file", [](const char* name) { csv_file(name, true); }},
    {"equity_file", [](const char* name) { csv_file(name, false); }},
};

}  // namespace

int16_t directive()
{
    enter_block();   // the directive's constants are released at its end
    advance();
    // The name in capitals: the symbol's name, else the token's own
    // characters.  A string constant's symbol has a made-up name that
    // changes from run to run: the constant is shown as written.
    char name[40];
    const char* from = lexer.has_symbol ? lexer.symbol->name() : lexer.lexeme;
    std::string constant;
    if (lexer.has_symbol && string_constant() && std::strncmp(from, "_str", 4) == 0) {
        constant = "'" + std::string(heap_text(lexer.symbol->value.ref)) + "'";
        from = constant.c_str();
    }
    size_t n = 0;
    for (; from[n] && n < sizeof name - 1; ++n)
        name[n] = from[n] >= 'a' && from[n] <= 'z' ? static_cast<char>(from[n] - ('a' - 'A')) : from[n];
    name[n] = '\0';

    const NamedDirective* named = nullptr;
    if (lexer.current == ID && lexer.has_symbol && !string_constant())
        for (const NamedDirective& d : named_directives)
            if (std::strcmp(lexer.symbol->name(), d.word) == 0) named = &d;
    if (named) {
        named->read(name);
        skip_line();   // what the directive did not take
    } else {
        switch (lexer.current) {
        case PROFIT_TEST: profit_test(name); break;
        case MAX_QUOTES_KW: max_quotes(name); break;
        case OUTPUT_FILE: output_file(name); break;
        case SCAN_DATE:
            scan_date(name);
            skip_line();
            break;
        default: print_run("Unknown # operation '%s'\n", name); break;
        }
    }
    leave_block();
    advance();
    return 1;
}
