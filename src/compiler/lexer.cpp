// Scanning tokens.  One token is scanned at a time; at most one character
// of look-ahead is given back to the stream.
#include "compiler/lexer.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "compiler/errors.h"
#include "compiler/tokens.h"
#include "compiler/trace.h"

Lexer lexer;

namespace {

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

// Appends to the lexeme; identifiers and numbers that do not fit are
// refused rather than cut.
void append(int c, const char* too_long)
{
    // The last place is kept for the terminating zero, which is rewritten after each character, so
    // the lexeme is a valid C string at every step.
    if (lexer.fill >= LEXEME_SIZE - 1) line_error(too_long);
    lexer.lexeme[lexer.fill++] = static_cast<char>(c);
    lexer.lexeme[lexer.fill] = '\0';
}

// Every token leaves the lexer through here, because minus_starts_number judges the next `-` by
// the token recorded in `previous`.
int16_t finish(int16_t token)
{
    lexer.previous = token;
    return token;
}

int16_t finish_symbol(Symbol* s, int16_t token)
{
    lexer.symbol = s;
    lexer.has_symbol = true;
    return finish(token);
}

// All comparisons share the token RELOP; the code in `relop` tells them apart.
int16_t finish_relop(int16_t code)
{
    lexer.relop = code;
    return finish(RELOP);
}

// A `-` starts a number only after these tokens (after `*`, 42, it is
// always the operator).
bool minus_starts_number(int16_t previous)
{
    // The codes 43 to 47 are the characters + , - . and /. So `x := -5` and `3 - -5` hold the
    // number -5, while in `a -5` the identifier before the sign makes it the operator.
    return previous == ASSIGNOP || previous == '(' || previous == '[' || previous == ',' ||
           previous == RELOP || previous == '=' || (previous >= 43 && previous <= 47);
}

// The first letter is already in the lexeme. Letters are stored in lower case, so case does not
// matter in names. A keyword is found in the symbol table like any other name and returns its own
// token; an unknown name is entered as ID.
int16_t scan_identifier()
{
    for (;;) {
        int16_t c = read_char();
        if (is_letter(c) || is_digit(c) || c == '_') {
            append(lower(c), "Identifier too long");
        } else {
            unread_char(c);
            break;
        }
    }
    Symbol* s = find_symbol(lexer.lexeme, lexer.fill);
    if (!s) s = new_symbol(lexer.lexeme, lexer.fill, ID);
    return finish_symbol(s, s->token);
}

// Starts with the first digit, or a `-`, already in the lexeme.
int16_t scan_number()
{
    // A lone `-` not followed by a digit is the operator (also before `.`
    // or `e`, which start no number of their own).
    if (lexer.lexeme[0] == '-') {
        int16_t c = read_char();
        if (!is_digit(c)) {
            unread_char(c);
            return finish('-');
        }
        append(c, "Number too long");
    }
    // `1.5e-3` passes through all five states in order. A point or an exponent makes the constant
    // real even if its value is whole, as in `2.0`.
    enum { INTEGER_PART, FRACTION, EXPONENT_START, EXPONENT_SIGN, EXPONENT_DIGITS } state = INTEGER_PART;
    bool real = false;
    for (;;) {
        int16_t c = read_char();
        bool more = false;
        switch (state) {
        case INTEGER_PART:
            if (c == '.') { state = FRACTION; real = true; more = true; }
            else if (c == 'e') { state = EXPONENT_START; real = true; more = true; }
            else more = is_digit(c);
            break;
        case FRACTION:
            if (c == 'e') { state = EXPONENT_START; more = true; }
            else more = is_digit(c);
            break;
        case EXPONENT_START:
            if (c == '+' || c == '-') { state = EXPONENT_SIGN; more = true; }
            else if (is_digit(c)) { state = EXPONENT_DIGITS; more = true; }
            else line_error("Badly formed number");
            break;
        case EXPONENT_SIGN:
            // After `e` or its sign a digit is required; the characters already taken cannot be
            // split off again as another token.
            if (!is_digit(c)) line_error("Badly formed number");
            state = EXPONENT_DIGITS;
            more = true;
            break;
        case EXPONENT_DIGITS:
            more = is_digit(c);
            break;
        }
        if (!more) {
            unread_char(c);
            break;
        }
        append(c, "Number too long");
    }

    // Constants are looked up by their spelling, so `5` and `5.0` are separate symbols, one
    // integer and one real.
    Symbol* s = find_symbol(lexer.lexeme, lexer.fill);
    if (!s) s = new_symbol(lexer.lexeme, lexer.fill, NUM);
    s->length = 1;
    // Integers outside the 16-bit range are real constants of the same value.
    double value = std::strtod(lexer.lexeme, nullptr);
    // The sign is part of the lexeme by now, so -32768 is still an integer, while 32768 becomes a
    // real.
    if (!real && value >= -32768.0 && value <= 32767.0) {
        s->type = INTEGER;
        s->value.i = static_cast<int16_t>(value);
    } else {
        // The limit is the largest float: 1e39 is finite as a double but is refused before the
        // cast.
        if (!std::isfinite(value) || std::fabs(value) > 3.4028234663852886e38) line_error("Number too large");
        s->type = REAL;
        s->value.r = static_cast<float>(value);
    }
    return finish_symbol(s, NUM);
}

int16_t scan_string()
{
    lexer.fill = 0;
    char text[LEXEME_SIZE];
    int length = 0;
    for (;;) {
        int16_t c = read_char();
        if (c == '\'') break;
        // Any other character after a backslash stands for itself, so \' puts a quote into the
        // string without ending it.
        if (c == '\\') {
            c = read_char();
            if (c == 'n') c = '\n';
            else if (c == 'r') c = '\r';
            else if (c == 't') c = '\t';
        }
        // An open string at the end of the file cannot end: it is too long.
        if (c < 0 || length >= LEXEME_SIZE - 1) line_error("Constant string too long");
        text[length++] = static_cast<char>(c);
    }
    text[length] = '\0';
    Symbol* s = string_symbol();
    s->type = STRING;
    // The length passed on includes the terminating zero.
    s->value.ref = alloc_text(text, static_cast<uint32_t>(length + 1));
    s->length = 1;
    // A string constant comes back as ID; only the symbol's type STRING sets it apart from a name.
    return finish_symbol(s, ID);
}

// Two-character operators: the second character is kept in the lexeme.
bool follows(int16_t wanted)
{
    int16_t c = read_char();
    if (c == wanted) {
        append(c, "Identifier too long");
        return true;
    }
    // A character that does not match is given back, so the caller can test for another one or
    // finish the shorter operator.
    unread_char(c);
    return false;
}

}  // namespace

void lexer_open(FILE* stream)
{
    // Drops the characters still pending and the previous token, so nothing of an earlier script
    // reaches this one.
    lexer = {};
    lexer.stream = stream;
    error_state.line = 1;
}

int16_t read_char()
{
    int c;
    if (lexer.pending_count > 0) {
        // The pending characters are a stack: the last one given back is read first. They were
        // traced when first read and are not traced again.
        c = lexer.pending[--lexer.pending_count];
    } else {
        if (lexer.at_end || !lexer.stream) return -1;
        c = std::getc(lexer.stream);
        if (c == EOF) {
            lexer.at_end = true;
            return -1;
        }
        // Either line end: CR LF reads as LF.
        int after = -1;
        if (c == '\r') {
            // A lone CR is returned as it is, a blank that does not count as a line. The character
            // read after it waits in `pending`.
            int d = std::getc(lexer.stream);
            if (d == '\n') c = '\n';
            else if (d == EOF) lexer.at_end = true;
            else after = d;
        }
        // The traced listing shows each character once, as it is first read.
        if (tracing()) {
            trace("%c", c);
            if (after >= 0) trace("%c", after);
        }
        if (after >= 0) lexer.pending[lexer.pending_count++] = static_cast<int16_t>(after);
    }
    // Columns count from 1, so a character at the start of a line leaves `column` at 1.
    if (c == '\n') {
        ++error_state.line;
        lexer.column = 0;
    } else {
        ++lexer.column;
    }
    return static_cast<int16_t>(c);
}

void unread_char(int16_t c)
{
    if (c < 0) return;   // the end stays the end
    lexer.pushed_back = c;
    if (c == '\n') --error_state.line;
    --lexer.column;
    if (lexer.pending_count < 4) lexer.pending[lexer.pending_count++] = c;
}

int16_t next_token()
{
    // Only the flag is cleared: `symbol` still points at the last token's symbol, so has_symbol
    // must be tested first.
    lexer.has_symbol = false;
    for (;;) {
        lexer.fill = 0;
        lexer.lexeme[0] = '\0';
        lexer.pushed_back = 0;
        int16_t c;
        do c = read_char(); while (is_blank(c));
        // The end of the file is negative and so not a blank, which ends the loop above.
        if (c < 0) return finish(END_OF_FILE);
        append(lower(c), "Identifier too long");

        if (is_letter(c)) return scan_identifier();
        if (is_digit(c)) return scan_number();
        switch (c) {
        case '-':
            if (minus_starts_number(lexer.previous)) return scan_number();
            return finish('-');
        case '\'': return scan_string();
        case '.': return finish(follows('.') ? int16_t{DOTDOT} : int16_t{'.'});
        case ':': return finish(follows('=') ? int16_t{ASSIGNOP} : int16_t{':'});
        case '<':
            if (follows('=')) return finish_relop(LE);
            if (follows('>')) return finish_relop(NE);
            return finish_relop('<');
        case '>': return finish_relop(follows('=') ? int16_t{GE} : int16_t{'>'});
        case '=': return finish_relop('=');
        case '{':
            // Comments do not nest; the end of the file ends one too.
            do c = read_char(); while (c >= 0 && c != '}');
            if (c < 0) return finish(END_OF_FILE);
            // `previous` is left alone, so a comment between `:=` and `-5` does not change how the
            // sign is read.
            continue;
        case '#': case '(': case ')': case '*': case '+': case ',':
        case '/': case ';': case '[': case ']': case '}':
            // Single characters are their own token codes.
            return finish(c);
        default:
            line_error("Invalid character");
        }
    }
}

// ORDER KEYWORDS: the built-in `div` installed later hides the keyword.
void install_keywords()
{
    // The names are in lower case because scan_identifier lowers what it reads before the lookup.
    // They must be installed before the first token is scanned, or the words would be entered as
    // plain identifiers.
    static constexpr struct { const char* name; int16_t token; int16_t op_class; } keywords[] = {
        {"program", PROGRAM, 0}, {"var", VAR, 0}, {"array", ARRAY, 0}, {"of", OF, 0},
        {"integer", INTEGER, 0}, {"real", REAL, 0}, {"number", NUMBER, 0}, {"function", FUNCTION, 0},
        {"procedure", PROCEDURE, 0}, {"begin", BEGIN, 0}, {"end", END, 0}, {"if", IF, 0},
        {"then", THEN, 0}, {"else", ELSE, 0}, {"while", WHILE, 0}, {"do", DO, 0}, {"not", NOT, 0},
        {"max_quotes", MAX_QUOTES_KW, 0}, {"output_file", OUTPUT_FILE, 0}, {"scan_date", SCAN_DATE, 0},
        {"profit_test", PROFIT_TEST, 0}, {"when", WHEN, 0}, {"buy", BUY, 0}, {"sell", SELL, 0},
        {"long", LONG, 0}, {"short", SHORT, 0}, {"stop", STOP, 0}, {"plot", PLOT, 0},
        {"or", OR, ADDOP}, {"div", DIV, MULOP}, {"mod", MOD, MULOP}, {"and", AND, MULOP},
    };
    for (const auto& k : keywords) {
        Symbol* s = new_symbol(k.name, static_cast<int16_t>(std::strlen(k.name)), k.token);
        // For the word operators the type field holds the operator class, ADDOP or MULOP; for the
        // other keywords it is 0.
        s->type = k.op_class;
    }
}
