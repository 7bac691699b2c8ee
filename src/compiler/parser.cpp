// The one-pass compiler: recursive descent with one token of look-ahead,
// emitting p-code as each construct is recognised.
#include <cstdio>
#include <cstring>
#include <memory>

#include "compiler/compiler.h"
#include "compiler/directives.h"
#include "compiler/errors.h"
#include "compiler/lexer.h"
#include "compiler/symtab.h"
#include "compiler/tokens.h"
#include "compiler/trace.h"
#include "indicators/indicators.h"
#include "pmachine/builtins.h"
#include "pmachine/pcode.h"
#include "pmachine/predefined.h"
#include "pmachine/stacks.h"
#include "pml/filecase.h"
#include "pml/report.h"
#include "shell/run.h"
#include "trading/profit.h"

namespace {

struct Parser {
    int16_t end_label = 0;     // placed after the last instruction; plot's target
    int32_t begin_depth = 0;   // open `begin` blocks
    int32_t nesting = 0;       // primaries being parsed, one inside another
};
Parser parser;

constexpr int32_t MAX_NESTING = 200;

void statement();
void expression();

Symbol* current_symbol() { return lexer.symbol; }

bool is_function(const Symbol* s) { return s->type == FUNCTION; }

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
    if (lexer.current != '(') script_errorf("'(' expected after function %s", f->name());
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
    if (++parser.nesting > MAX_NESTING) script_error("Expression too deeply nested");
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
        if (lexer.current != ')') script_error("')' expected.");
        advance();
        break;
    case ID:
        if (is_function(current_symbol())) {
            parse_call();
            break;
        }
        // An element read only when `[` follows the name directly.
        if (lexer.pushed_back == '[') {
            Symbol* a = current_symbol();
            advance();   // the `[`
            advance();
            expression();
            if (lexer.current != ']') script_error("Right Brace (]) missing");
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
        script_error("'(', integer or identifier expected.");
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
    if (lexer.current != token) script_error(message);
}

// x : array ;  |  x : number ;   (the current token follows the `:`)
void declaration(Symbol* x)
{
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
        script_error(":= expected.");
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
    advance();
    if (at_assign()) {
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
        if (lexer.current != ']') script_error(":= expected.");
        advance();
        if (!at_assign()) script_error("expected assignment ':='");
        advance();
        expression();
        expect(';', "expected semi-colon");
        emit(STORE, x);
        advance();
    } else if (lexer.current == ':') {
        advance();
        declaration(x);
    } else {
        script_error(":= expected.");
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
        if (lexer.column != 1) script_error("Incorrect placement of # command");
        directive();
        break;
    case ';': advance(); break;
    case END:
        // Closes the enclosing block, which consumes it; at the top there is none.
        if (parser.begin_depth == 0) line_error("Too many END statements\n");
        break;
    case ID: idstmt(); break;
    case IF: if_statement(); break;
    case BUY:
    case SELL: when_statement(); break;
    case STOP:
        advance();
        if (lexer.current != LONG && lexer.current != SHORT) script_error("Expected LONG or SHORT");
        when_statement();
        break;
    case BEGIN: block(); break;
    case PLOT: plot_statement(); break;
    default: script_error("end of line, end of file, or identifier expected");
    }
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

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
    lexer.stream = nullptr;
    return result;
}
