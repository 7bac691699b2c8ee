// Scanning tokens.  One token is scanned at a time; at most one character
// of look-ahead is given back to the stream.
#include "compiler/lexer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "machine/errors.h"
#include "machine/trace.h"
#include "pmachine/tokens.h"

// The scanner's whole state, shared by the scanning functions, the directives and the error
// report.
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
    // One place stays free for the terminator, so the lexeme is a complete C string after every
    // character.
    if (lexer.fill >= LEXEME_SIZE - 1) {
        note_error(lexer.start, "a name or number holds at most 129 characters");
        line_error(too_long);
    }
    lexer.lexeme[lexer.fill++] = static_cast<char>(c);
    lexer.lexeme[lexer.fill] = '\0';
}

int16_t finish(int16_t token)
{
    // read_char has counted the token's last character, and any look-ahead has been given back, so
    // the end column is the one just past the token.
    lexer.end = {error_state.line, lexer.column};
    // The next call of next_token reads this to decide whether a `-` starts a number.
    lexer.previous = token;
    return token;
}

int16_t finish_symbol(Symbol* s, int16_t token)
{
    // The symbol is valid only while has_symbol is set; next_token clears the flag before each
    // token.
    lexer.symbol = s;
    lexer.has_symbol = true;
    return finish(token);
}

int16_t finish_relop(int16_t code)
{
    // All comparisons share the token RELOP; lexer.relop tells which one was read.
    lexer.relop = code;
    return finish(RELOP);
}

// A `-` starts a number only after these tokens (after `*`, 42, it is
// always the operator).
bool minus_starts_number(int16_t previous)
{
    // The codes 43 to 47 are + , - . and /. So `a := -1` yields the constant -1, while in `a -1`
    // the previous token is a name and the minus is the operator.
    return previous == ASSIGNOP || previous == '(' || previous == '[' || previous == ',' ||
           previous == RELOP || previous == '=' || (previous >= 43 && previous <= 47);
}

int16_t scan_identifier()
{
    for (;;) {
        int16_t c = read_char();
        if (is_letter(c) || is_digit(c) || c == '_') {
            // Names are stored in lower case, so Begin and BEGIN find the same symbol.
            append(lower(c), "Identifier too long");
        } else {
            unread_char(c);
            break;
        }
    }
    // Keywords are symbols too, entered by install_keywords, so the lookup alone tells a keyword's
    // token from a plain name's; an unknown name is entered as ID.
    Symbol* s = find_symbol(lexer.lexeme, lexer.fill);
    if (!s) s = new_symbol(lexer.lexeme, lexer.fill, ID);
    return finish_symbol(s, s->token);
}

[[noreturn]] void badly_formed_number()
{
    note_error(lexer.start, "found '" + std::string(lexer.lexeme) + "': an exponent needs digits, as in 1e5");
    line_error("Badly formed number");
}

// Called with the first character, a digit or a minus, already in the lexeme.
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
    // In 12.5e-3 the digits 12 stay in INTEGER_PART, the point leads to FRACTION, the e to
    // EXPONENT_START, the minus to EXPONENT_SIGN and the 3 to EXPONENT_DIGITS. A number may end in
    // the integer part, the fraction or the exponent's digits, but not between the e and its first
    // digit.
    enum { INTEGER_PART, FRACTION, EXPONENT_START, EXPONENT_SIGN, EXPONENT_DIGITS } state = INTEGER_PART;
    bool real = false;
    for (;;) {
        int16_t c = read_char();
        bool more = false;
        switch (state) {
        case INTEGER_PART:
            // A point or an exponent makes the constant real even when its value is whole: 1e2 is
            // the real 100.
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
            else badly_formed_number();
            break;
        case EXPONENT_SIGN:
            if (!is_digit(c)) badly_formed_number();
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

    // Constants are found by spelling, so 7 and 07 are two symbols of the same value. No name can
    // be mistaken for one, since names start with a letter.
    Symbol* s = find_symbol(lexer.lexeme, lexer.fill);
    if (!s) s = new_symbol(lexer.lexeme, lexer.fill, NUM);
    s->length = 1;
    // Integers outside the 16-bit range are real constants of the same value.
    double value = std::strtod(lexer.lexeme, nullptr);
    // 32767 is still an INTEGER, 32768 becomes a REAL.
    if (!real && value >= -32768.0 && value <= 32767.0) {
        s->type = INTEGER;
        s->value.i = static_cast<int16_t>(value);
    } else {
        // The bound is the largest float; a greater value must not reach the cast below. strtod
        // turns a text such as 1e400 into infinity, which is refused here as well.
        if (!std::isfinite(value) || std::fabs(value) > 3.4028234663852886e38) {
            note_error(lexer.start, "found '" + std::string(lexer.lexeme) + "': a real is at most 3.4e38");
            line_error("Number too large");
        }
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
        // Tested before the escapes, so that \' puts a quote into the string instead of closing
        // it. A backslash before any character but n, r and t just yields that character.
        if (c == '\'') break;
        if (c == '\\') {
            c = read_char();
            if (c == 'n') c = '\n';
            else if (c == 'r') c = '\r';
            else if (c == 't') c = '\t';
        }
        // Placed after the escape, so it also catches a script that ends right behind a backslash.
        // A line feed is no error: a string may run over several lines.
        if (c < 0) {
            note_error(lexer.start, "the string opened " + on_line(lexer.start.line) + " is never closed");
            line_error("Script ends inside a string");
        }
        if (length >= LEXEME_SIZE - 1) {
            note_error(lexer.start, "a string holds at most 129 characters: is its closing ' missing?");
            line_error("Constant string too long");
        }
        text[length++] = static_cast<char>(c);
    }
    text[length] = '\0';
    Symbol* s = string_symbol();
    s->type = STRING;
    // The length includes the terminator, as heap_text's callers use the text as a C string.
    s->value.ref = alloc_text(text, static_cast<uint32_t>(length + 1));
    s->length = 1;
    // A string is an ID token whose symbol has type STRING; the directives recognise it by that
    // pair.
    return finish_symbol(s, ID);
}

// Two-character operators: the second character is kept in the lexeme.
bool follows(int16_t wanted)
{
    // A character that does not match is given back, so the caller may try another one: `<` tries
    // = and then >.
    int16_t c = read_char();
    if (c == wanted) {
        append(c, "Identifier too long");
        return true;
    }
    unread_char(c);
    return false;
}

}  // namespace

void lexer_open(FILE* stream)
{
    // Drops everything left from an earlier script, including its source text and noted error. The
    // earlier stream is not closed here.
    lexer = {};
    lexer.stream = stream;
    error_state.line = 1;
}

// Returns a byte as 0 to 255, or -1 at the end, so that byte 0xFF is not taken for the end.
// Characters given back come first, the last one given back leading.
int16_t read_char()
{
    int c;
    if (lexer.pending_count > 0) {
        // These were traced and added to the source when first read, so neither is repeated.
        c = lexer.pending[--lexer.pending_count];
    } else {
        if (lexer.at_end || !lexer.stream) return -1;
        c = std::getc(lexer.stream);
        if (c == EOF) {
            // Remembered, so that the stream is not read again once it has ended.
            lexer.at_end = true;
            return -1;
        }
        // Either line end: CR LF reads as LF.
        int after = -1;
        if (c == '\r') {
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
        // Keeps the script as read, in its own upper and lower case, for the error report to
        // quote.
        lexer.source += static_cast<char>(c);
        if (after >= 0) {
            lexer.source += static_cast<char>(after);
            // A lone CR is returned by itself and the character read behind it waits for the next
            // call.
            lexer.pending[lexer.pending_count++] = static_cast<int16_t>(after);
        }
    }
    // Counted for characters given back too, because unread_char has undone their first count.
    if (c == '\n') {
        ++error_state.line;
        lexer.column_before_feed = lexer.column;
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
    // A line feed given back returns to the end of its line.
    if (c == '\n') {
        --error_state.line;
        // Only the latest line's width is remembered, so one line feed can be undone, not two in a
        // row.
        lexer.column = lexer.column_before_feed;
    } else {
        --lexer.column;
    }
    if (lexer.pending_count < 4) lexer.pending[lexer.pending_count++] = c;
}

// Skips blanks and comments, then lets the first character choose the scanner. Every token but the
// end goes through finish, which records its end and its code.
int16_t next_token()
{
    lexer.has_symbol = false;
    for (;;) {
        lexer.fill = 0;
        lexer.lexeme[0] = '\0';
        lexer.pushed_back = 0;
        int16_t c;
        do c = read_char(); while (is_blank(c));
        if (c < 0) {
            // The end of the script stands right after its last token.
            lexer.start = lexer.end;
            lexer.previous = END_OF_FILE;
            return END_OF_FILE;
        }
        // The column already counts this character, hence the minus one. A two-letter name opening
        // a later line starts at 0 and ends at 2.
        lexer.start = {error_state.line, static_cast<int16_t>(lexer.column - 1)};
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
            // Comments do not nest; one left open is an error, not a silent end.
            do c = read_char(); while (c >= 0 && c != '}');
            if (c < 0) {
                note_error(lexer.start, "the comment opened " + on_line(lexer.start.line) + " is never closed");
                line_error("Script ends inside a comment");
            }
            // lexer.previous is left alone, so a comment between := and -1 does not turn the minus
            // into an operator.
            continue;
        case '#': case '(': case ')': case '*': case '+': case ',':
        case '/': case ';': case '[': case ']': case '}':
            return finish(c);
        default:
            // finish is not called on this path, and note_found needs the end to cut the character
            // out of its line.
            lexer.end = {error_state.line, lexer.column};
            note_found();
            line_error("Invalid character");
        }
    }
}

namespace {

constexpr int ERROR_TAB = 4;   // tab stops of the script as the editor shows it

// Line `line` of the script as read, completed from the stream when the
// lexer stopped inside it (the compile is over by then).
std::string script_line(int16_t line)
{
    // Lines are counted by their feeds; a line not reached yet gives an empty text.
    size_t begin = 0;
    for (int16_t n = 1; n < line; ++n) {
        size_t feed = lexer.source.find('\n', begin);
        if (feed == std::string::npos) return "";
        begin = feed + 1;
    }
    // The rest of the line is taken straight from the stream, leaving the line and column counts
    // as they are. Setting at_end means read_char gets nothing more from the stream, so this must
    // not run while tokens are still wanted.
    if (lexer.source.find('\n', begin) == std::string::npos && lexer.stream && !lexer.at_end) {
        int c;
        while ((c = std::getc(lexer.stream)) != EOF && c != '\n') lexer.source += static_cast<char>(c);
        lexer.source += '\n';
        lexer.at_end = true;
    }
    size_t feed = lexer.source.find('\n', begin);
    std::string text = lexer.source.substr(begin, feed == std::string::npos ? std::string::npos : feed - begin);
    // A CR LF taken straight from the stream has not been joined by read_char, so its CR is still
    // there.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// Tabs to the next stop, other control characters to a blank; *column
// (as read) becomes the column in the expanded text.
std::string expanded(const std::string& text, int16_t* column)
{
    std::string out;
    // Kept apart, because *column is overwritten during the loop while the comparison needs the
    // column as read.
    int16_t at = *column;
    for (size_t i = 0; i < text.size(); ++i) {
        if (static_cast<int16_t>(i) == at) *column = static_cast<int16_t>(out.size());
        unsigned char c = static_cast<unsigned char>(text[i]);
        // With 5 characters out, a tab adds 4 - 5 % 4 = 3 blanks and reaches column 8.
        if (c == '\t') out.append(ERROR_TAB - out.size() % ERROR_TAB, ' ');
        else out += c < 32 ? ' ' : static_cast<char>(c);
    }
    // A place at or past the end keeps its distance from it: a tab and two letters expand from 3
    // to 6 characters, so column 4 becomes 7.
    if (at >= static_cast<int16_t>(text.size())) *column = static_cast<int16_t>(out.size() + (at - text.size()));
    return out;
}

}  // namespace

// Must come before line_error, which does not return. One note is held; a later one replaces it.
void note_error(SourcePlace place, std::string hint)
{
    lexer.noted = true;
    lexer.note_place = place;
    lexer.note = std::move(hint);
}

// Quotes the current token from the source rather than the lexeme, so it appears as the script
// spells it.
std::string found_text()
{
    std::string line = script_line(lexer.start.line);
    // Clamped to the line, since substr throws when it starts beyond the end.
    size_t from = std::min<size_t>(static_cast<size_t>(std::max<int16_t>(lexer.start.column, 0)), line.size());
    // A token that ends on a later line is shown up to the end of its first line.
    size_t to = lexer.end.line == lexer.start.line ? static_cast<size_t>(std::max<int16_t>(lexer.end.column, 0))
                                                   : line.size();
    std::string text = line.substr(from, to > from ? to - from : 0);
    // At the end of the script next_token sets start equal to end, which leaves nothing to quote.
    if (text.empty()) return "found the end of the script";
    unsigned char first = static_cast<unsigned char>(text[0]);
    // A single control or non-ASCII byte would not show properly, so its value is given, such as
    // 0x07.
    if (text.size() == 1 && (first < 32 || first >= 127)) {
        char byte[40];
        std::snprintf(byte, sizeof byte, "found the byte 0x%02X", first);
        return byte;
    }
    constexpr size_t SHOWN = 30;
    if (text.size() > SHOWN) text = text.substr(0, SHOWN) + "...";
    // A string constant brings its own opening quote.
    return text[0] == '\'' ? "found " + text : "found '" + text + "'";
}

void note_found()
{
    note_error(lexer.start, found_text());
}

bool compile_error_place(ErrorPlace* place)
{
    // A noted place is preferred; otherwise the error is put at the start of the current token.
    SourcePlace at = lexer.noted ? lexer.note_place : lexer.start;
    place->line = at.line;
    // Set before expanded runs, which reads it as the column in the script and changes it to the
    // one in the expanded line.
    place->column = std::max<int16_t>(at.column, 0);
    place->text = expanded(script_line(at.line), &place->column);
    place->hint = lexer.noted ? lexer.note : "";
    return true;
}

// ORDER KEYWORDS: the built-in `div` installed later hides the keyword.
void install_keywords()
{
    // The names are in lower case because scan_identifier looks names up that way. For or, div,
    // mod and and, the symbol's type field carries the operator class; it is 0 for the others.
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
        s->type = k.op_class;
    }
}
