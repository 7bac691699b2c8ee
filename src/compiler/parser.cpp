// The one-pass compiler: recursive descent with one token of look-ahead,
// emitting p-code as each construct is recognised.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/output.h"
#include "compiler/compiler.h"
#include "compiler/directives.h"
#include "compiler/lexer.h"
#include "indicators/indicators.h"
#include "machine/errors.h"
#include "machine/machine.h"
#include "machine/trace.h"
#include "pmachine/builtins.h"
#include "pmachine/pcode.h"
#include "pmachine/predefined.h"
#include "pmachine/stacks.h"
#include "pmachine/symtab.h"
#include "pmachine/tokens.h"
#include "toolkit/filecase.h"
#include "trading/profit.h"

namespace {

// What the script does with one of its own names: where it is first read
// and whether anything assigns or declares it.
struct NameUse {
    uint32_t symbol = 0;       // arena offset
    int16_t first_read = 0;    // line, 0 while never read
    bool assigned = false;
};

struct Parser {
    int16_t end_label = 0;     // placed after the last instruction; plot's target
    int32_t begin_depth = 0;   // open `begin` blocks
    int32_t nesting = 0;       // primaries being parsed, one inside another
    std::vector<NameUse> names;                    // in the order first met
    std::unordered_map<uint32_t, size_t> name_index;
    int16_t rule_line[4] = {};  // the first buy, sell, stop long and stop short rule
};
Parser parser;

constexpr int32_t MAX_NESTING = 200;

void statement();
void expression();

Symbol* current_symbol() { return lexer.symbol; }

bool is_function(const Symbol* s) { return s->type == FUNCTION; }

// A syntax error: the report shows the token found.
[[noreturn]] void syntax_error(const char* message)
{
    note_found();
    script_error(message);
}

// The script's own names: those the lexer made and nothing has typed yet
// (keywords, built-ins, predefined variables and constants all have types).
bool own_name(const Symbol* s) { return s->token == ID && s->type == TYPE_UNTYPED; }

NameUse* name_use(Symbol* s)
{
    if (!own_name(s)) return nullptr;
    uint32_t offset = offset_of(s);
    auto [at, fresh] = parser.name_index.try_emplace(offset, parser.names.size());
    if (fresh) parser.names.push_back({offset});
    return &parser.names[at->second];
}

void name_read(Symbol* s)
{
    NameUse* use = name_use(s);
    if (use && use->first_read == 0) use->first_read = lexer.start.line;
}

void name_assigned(Symbol* s)
{
    if (NameUse* use = name_use(s)) use->assigned = true;
}

// Edit distance, for the nearest built-in to a mistyped name.
size_t distance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The installed built-in nearest to `name`, "" when none is near enough
// to be a slip of the keys.
std::string nearest_builtin(const std::string& name)
{
    if (name.size() < 3) return "";
    const size_t allowed = name.size() <= 5 ? 1 : 2;
    std::string best;
    size_t best_distance = allowed + 1;
    for (int16_t row = 0; const char* candidate = builtin_name(row); ++row) {
        size_t d = distance(name, candidate);
        if (*candidate && d < best_distance) {
            best = candidate;
            best_distance = d;
        }
    }
    return best;
}

// A name directly followed by `(` that is no built-in: a call of a
// mistyped or unknown function.
[[noreturn]] void not_a_function(Symbol* s)
{
    std::string hint = std::string(s->name()) + " is not a built-in function";
    std::string near = nearest_builtin(s->name());
    if (!near.empty()) hint += "; did you mean " + near + "?";
    note_error(lexer.start, hint);
    script_errorf("Unknown function %s", s->name());
}

// Intermediate operands are shared by one statement; every top-level
// statement and every statement directly in a block starts afresh.
void start_statement()
{
    reset_intermediate();
    ++pcode.statement;
}

// parse_call: f ( [expression {[,] expression}] )
void parse_call()
{
    Symbol* f = current_symbol();
    advance();
    Symbol* t = get_temp_operand();
    emit(PUSH, t);
    if (lexer.current != '(') {
        note_found();
        script_errorf("'(' expected after function %s", f->name());
    }
    advance();
    int16_t n = 0;
    while (lexer.current != ')') {
        expression();
        ++n;
        if (lexer.current == ',') advance();
    }
    emit(CALL, f, nullptr, n);
    advance();
}

// t := t op u, the left operand in t and the right one in u.
void emit_binary(int16_t op)
{
    Symbol* t = get_temp_operand();
    Symbol* u = get_temp_operand();
    emit(ASSIGN, u);
    emit(ASSIGN, t);
    emit(op, t, u);
    emit(PUSH, t);
    release_temp_operand(u);
}

// primary: - primary | ( expression ) | call | name [ expression ] | NUM | ID
void primary()
{
    if (++parser.nesting > MAX_NESTING) syntax_error("Expression too deeply nested");
    switch (lexer.current) {
    case '-': {
        advance();
        primary();
        Symbol* t = get_temp_operand();
        emit(ASSIGN, t);
        emit(PUSH, t);
        emit(NEG);
        break;
    }
    case '(':
        advance();
        expression();
        if (lexer.current != ')') syntax_error("')' expected.");
        advance();
        break;
    case ID:
        if (is_function(current_symbol())) {
            parse_call();
            break;
        }
        if (lexer.pushed_back == '(') not_a_function(current_symbol());
        name_read(current_symbol());
        // An element read only when `[` follows the name directly.
        if (lexer.pushed_back == '[') {
            Symbol* a = current_symbol();
            advance();   // the `[`
            advance();
            expression();
            if (lexer.current != ']') syntax_error("Right Brace (]) missing");
            advance();
            Symbol* t = get_temp_operand();
            emit(INDEX, t, a);
            break;
        }
        [[fallthrough]];
    case NUM:
        emit(PUSH, current_symbol());
        advance();
        break;
    default:
        syntax_error("'(', integer or identifier expected.");
    }
    --parser.nesting;
}

// term: primary { (RELOP | * | /) primary }
void term()
{
    primary();
    for (;;) {
        int16_t op;
        if (lexer.current == RELOP) op = lexer.relop;
        else if (lexer.current == '*' || lexer.current == '/') op = lexer.current;
        else return;
        advance();
        primary();
        emit_binary(op);
    }
}

// expression: term { (+ | - | or | and) term }
void expression()
{
    term();
    while (lexer.current == '+' || lexer.current == '-' || lexer.current == OR || lexer.current == AND) {
        int16_t op = lexer.current;
        advance();
        term();
        emit_binary(op);
    }
}

bool at_assign() { return lexer.current == ASSIGNOP || (lexer.current == RELOP && lexer.relop == '='); }

void expect(int16_t token, const char* message)
{
    if (lexer.current != token) syntax_error(message);
}

// x : array ;  |  x : number ;   (the current token follows the `:`)
void declaration(Symbol* x)
{
    name_assigned(x);
    if (lexer.current == ARRAY) {
        uint32_t handle = element_handle(get_perm_array());
        x->value.ref = handle;
        emit(ARRAY, x, nullptr, static_cast<int32_t>(handle));
        advance();
        expect(';', "semi-colon expected after ARRAY");
        advance();
    } else if (lexer.current == NUMBER) {
        advance();
        expect(';', "semi-colon expected after NUMBER");
        advance();
    } else {
        syntax_error(":= expected.");
    }
}

// idstmt: call | x := e ; | x [ e ] := e ; | x : array ; | x : number ;
void idstmt()
{
    Symbol* x = current_symbol();
    if (is_function(x)) {
        parse_call();
        emit(POP);
        if (tracing()) trace("idstmt - popping stack\n");
        return;
    }
    if (lexer.pushed_back == '(') not_a_function(x);
    advance();
    if (at_assign()) {
        name_assigned(x);
        advance();
        expression();
        expect(';', "expected ;");
        emit(ASSIGN, x);
        advance();
    } else if (lexer.current == '[') {
        advance();
        expression();
        if (lexer.current == ':') {
            // `x[i :` is taken as the start of a declaration.
            advance();
            declaration(x);
            return;
        }
        if (lexer.current != ']') syntax_error(":= expected.");
        advance();
        if (!at_assign()) syntax_error("expected assignment ':='");
        name_assigned(x);
        advance();
        expression();
        expect(';', "expected semi-colon");
        emit(STORE, x);
        advance();
    } else if (lexer.current == ':') {
        advance();
        declaration(x);
    } else {
        syntax_error(":= expected.");
    }
}

// if_statement: if expression [then] statement [else statement]
void if_statement()
{
    advance();
    expression();
    if (lexer.current == THEN) advance();
    int16_t l1 = new_label();
    emit(JIF, nullptr, nullptr, l1);
    statement();
    if (lexer.current == ELSE) {
        int16_t l2 = new_label();
        emit(JUMP, nullptr, nullptr, l2);
        place_label(l1);
        advance();
        statement();
        place_label(l2);
    } else {
        place_label(l1);
    }
}

// plot_statement: plot statement -- runs only in the plot phase, then ends
// the execution.
void plot_statement()
{
    int16_t l = new_label();
    emit(PUSH, predefined.plot_phase);
    emit(JIF, nullptr, nullptr, l);
    advance();
    statement();
    emit(JUMP, nullptr, nullptr, parser.end_label);
    place_label(l);
}

// when_statement: (buy | sell | stop long | stop short) when expression ;
void when_statement()
{
    int16_t action = lexer.current;
    int16_t& first = parser.rule_line[action == BUY ? 0 : action == SELL ? 1 : action == LONG ? 2 : 3];
    if (first == 0) first = error_state.line;
    advance();
    expect(WHEN, "Expected WHEN");
    advance();
    expression();
    int16_t l = new_label();
    emit(JIF, nullptr, nullptr, l);
    const char* name = action == BUY ? "pt_buy" : action == SELL ? "pt_sell" : action == LONG ? "pt_stopl" : "pt_stops";
    Symbol* f = find_symbol(name, static_cast<int16_t>(std::strlen(name)));
    if (!f || !is_function(f)) script_errorf("%s is not available", name);
    Symbol* t = get_temp_operand();
    emit(PUSH, t);
    emit(CALL, f, nullptr, 0);
    emit(POP);
    place_label(l);
    advance();   // the statement's end, normally `;`
}

// begin { statement } end
void block()
{
    emit(ENTERBLOCK);
    advance();
    ++parser.begin_depth;
    while (lexer.current != END && lexer.current != END_OF_FILE) {
        start_statement();
        statement();
    }
    --parser.begin_depth;
    if (lexer.current == END) advance();
    emit(LEAVEBLOCK);
}

void statement()
{
    if (lexer.current == END_OF_FILE) return;
    if (tracing()) trace("*****   Statement %d\n", error_state.line);
    switch (lexer.current) {
    case '#':
        if (lexer.column != 1) syntax_error("Incorrect placement of # command");
        directive();
        break;
    case ';': advance(); break;
    case END:
        // Closes the enclosing block, which consumes it; at the top there is none.
        if (parser.begin_depth == 0) {
            note_found();
            line_error("Too many END statements\n");
        }
        break;
    case ID: idstmt(); break;
    case IF: if_statement(); break;
    case BUY:
    case SELL: when_statement(); break;
    case STOP:
        advance();
        if (lexer.current != LONG && lexer.current != SHORT) syntax_error("Expected LONG or SHORT");
        when_statement();
        break;
    case BEGIN: block(); break;
    case PLOT: plot_statement(); break;
    default: syntax_error("end of line, end of file, or identifier expected");
    }
}

// After a compile that succeeded: what the script surely does not mean.
void warn()
{
    for (const NameUse& use : parser.names) {
        Symbol* s = symbol_at(use.symbol);
        if (use.first_read && !use.assigned && own_name(s))
            compile_warning(use.first_read, "%s is never assigned, it reads as 0", s->name());
    }
    if (run.profit_test) return;
    static const char* const rules[4] = {"buy", "sell", "stop long", "stop short"};
    for (int i = 0; i < 4; ++i)
        if (parser.rule_line[i])
            compile_warning(parser.rule_line[i], "the %s rule has no effect without #profit_test", rules[i]);
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// The profit test as the machine starts it: from the line of #profit_test,
// with the cash and the side the directives gave.
void begin_profit_test()
{
    error_state.line = directives.profit_line;
    pt_init(&directives.cash, static_cast<int16_t>(directives.side));
}

}  // namespace

int16_t compile_script(const char* path, uint16_t symbol_table_size)
{
    // A name that differs from the file on disk only in letter case is found.
    std::unique_ptr<FILE, FileCloser> stream(std::fopen(match_file_case(path).c_str(), "r"));
    if (!stream) {
        // The system error report: standard error, or the message window
        // while the full screen is up.
        system_error("Could not open %s", path);
        return -2;
    }
    int16_t result = 0;
    error_state.warnings = 0;
    error_state.context = compile_error_place;
    try {
        lexer_open(stream.get());
        parser = {};
        directives = {};
        // A run sees nothing of the run before: side '0', cash 0, no trades,
        // and no regression figure for a corrcoef before the first linreg.
        pt_reset();
        indicators::regression = {};
        free_symbol_table();
        InitSymbol(symbol_table_size);
        enter_block();
        install_keywords();
        trading_calls = {trading_builtins, begin_profit_test, pt_price, pt_total, pt_begin_days, pt_open_day};
        install_builtins();

        pcode.count = 0;
        pcode.label_counter = 0;
        pcode.statement = 0;
        pcode.current_date = 0.0f;
        stacks.depth = 0;
        reset_pmachine_core();
        parser.end_label = new_label();

        advance();
        while (lexer.current != END_OF_FILE) {
            start_statement();
            statement();
        }
        place_label(parser.end_label);
    } catch (const ScriptError&) {
        result = -1;
    }
    error_state.context = nullptr;
    lexer.stream = nullptr;
    if (result == 0) warn();
    return result;
}
