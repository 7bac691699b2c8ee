// #profit_test, #max_quotes and #output_file.  Their complaints are
// warnings through the message printer; the compile goes on.
#include "compiler/directives.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/config.h"
#include "compiler/lexer.h"
#include "machine/errors.h"
#include "machine/machine.h"
#include "pmachine/tokens.h"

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
    // A second #output_file closes the first file.
    if (run.output_file) std::fclose(run.output_file);
    run.output_file = std::fopen(heap_text(lexer.symbol->value.ref), "w");
}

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

    switch (lexer.current) {
    case PROFIT_TEST: profit_test(name); break;
    case MAX_QUOTES_KW: max_quotes(name); break;
    case OUTPUT_FILE: output_file(name); break;
    default: print_run("Unknown # operation '%s'\n", name); break;
    }
    leave_block();
    advance();
    return 1;
}
