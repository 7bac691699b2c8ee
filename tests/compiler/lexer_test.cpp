// The lexer as token tables: source text -> tokens with their attributes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/lexer.h"
#include "machine/errors.h"
#include "pmachine/symtab.h"
#include "pmachine/tokens.h"

namespace {

// Feeds short source texts to the lexer through an in-memory stream and compares the tokens,
// written out as one line of text, with the expected line. The fixture builds a new symbol table
// for each test and points the error report at a function that keeps the message. scan opens a
// text, describes each token and appends the kept message when a fatal error is thrown, so good
// and bad input share one table. Tests that need symbol identity or lexer positions call open and
// next_token themselves.
std::string reported;
// The report hook is a plain function with no context argument, so the message goes to a variable
// outside the fixture.
void capture(const char* text) { reported = text; }

// One token as text: "ID x", "NUM 1 int", "NUM 1e+5 real=100000", "RELOP 283",
// "STR it's", a keyword's code as "KW 267", a single character as itself.
std::string describe(int16_t token)
{
    char text[200];
    // String constants arrive as ID tokens too and differ only by their symbol's type, so this
    // test must come before the plain ID one. The buffer has room for the longest accepted
    // constant, 129 characters after "STR ".
    if (token == ID && lexer.symbol->type == STRING) {
        std::snprintf(text, sizeof text, "STR %s", heap_text(lexer.symbol->value.ref));
    } else if (token == ID) {
        std::snprintf(text, sizeof text, "ID %s", lexer.symbol->name());
    } else if (token == NUM && lexer.symbol->type == INTEGER) {
        std::snprintf(text, sizeof text, "NUM %d", lexer.symbol->value.i);
    } else if (token == NUM) {
        std::snprintf(text, sizeof text, "NUM %g real", static_cast<double>(lexer.symbol->value.r));
    } else if (token == RELOP) {
        std::snprintf(text, sizeof text, "RELOP %d", lexer.relop);
    } else if (token == ASSIGNOP) {
        return ":=";
    } else if (token == DOTDOT) {
        return "..";
    } else if (token > 256) {
        // The named operators are handled above, so what gets here with a code over 256 is printed
        // as a keyword; smaller codes are the character itself.
        std::snprintf(text, sizeof text, "KW %d", token);
    } else {
        return std::string(1, static_cast<char>(token));
    }
    return text;
}

class LexerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reported.clear();
        error_state = {};
        error_state.report = capture;
        InitSymbol(20000);
        enter_block();
        install_keywords();
    }
    void TearDown() override
    {
        // Closes the stream while source, the memory it reads, still exists. Resetting error_state
        // afterwards also removes the capture hook.
        if (stream) std::fclose(stream);
        free_symbol_table();
        error_state = {};
    }

    void open(const std::string& text)
    {
        // The old stream is closed before source changes, because fmemopen reads the caller's
        // buffer in place. That is also why the text is copied into a member: it must outlive this
        // call.
        if (stream) std::fclose(stream);
        source = text;
        stream = fmemopen(source.data(), source.size(), "r");
        lexer_open(stream);
    }

    // All tokens up to the end, joined by " | "; a fatal error ends the list
    // with its report.
    std::string scan(const std::string& text)
    {
        open(text);
        std::string out;
        try {
            // The separator is left out while out is empty, so a text that fails on its first
            // token gives the report alone.
            for (int16_t t; (t = next_token()) != END_OF_FILE;) out += (out.empty() ? "" : " | ") + describe(t);
        } catch (const ScriptError&) {
            out += (out.empty() ? "" : " | ") + reported;
        }
        return out;
    }

    std::string source;
    FILE* stream = nullptr;
};

TEST_F(LexerTest, TokenTable)
{
    // A minus joins the digit right after it when it follows ":=", "(", "," or another minus, but
    // stands alone after a name or "*", or when a blank comes between. Whole numbers outside
    // -32768 to 32767 become reals. Only a small "e" starts an exponent, so "1E5" splits into 1
    // and the name e5. One-character relations carry their character code, such as 60 for "<",
    // while two-character ones have codes of their own.
    struct Case { const char* text; const char* tokens; } cases[] = {
        {"x-1", "ID x | - | NUM 1"},
        {"x := -1", "ID x | := | NUM -1"},
        {"x - -1", "ID x | - | NUM -1"},
        {"x*-1", "ID x | * | - | NUM 1"},
        {"x := - 5", "ID x | := | - | NUM 5"},
        {"(-2, -3.5)", "( | NUM -2 | , | NUM -3.5 real | )"},
        {"x := -e", "ID x | := | - | ID e"},
        {"12 12. 12e3 1e+5 1e-2", "NUM 12 | NUM 12 real | NUM 12000 real | NUM 100000 real | NUM 0.01 real"},
        {"1E5", "NUM 1 | ID e5"},
        {".5", ". | NUM 5"},
        {"40000 (-32768) 32767 (-32769)", "NUM 40000 real | ( | NUM -32768 | ) | NUM 32767 | ( | NUM -32769 real | )"},
        {"BEGIN Begin begin end", "KW 267 | KW 267 | KW 267 | KW 268"},
        {"Close close", "ID close | ID close"},
        {"a_1 b2", "ID a_1 | ID b2"},
        {"'it\\'s' '\\\\' 'a\\nb'", "STR it's | STR \\ | STR a\nb"},
        {"{ a comment } x", "ID x"},
        {"{ two\nlines } x }", "ID x | }"},
        {"{ open to the end", "##line 1 : Script ends inside a comment\n"},
        {"< <= <> > >= =", "RELOP 60 | RELOP 283 | RELOP 285 | RELOP 62 | RELOP 284 | RELOP 61"},
        {": := .. . ; # [ ] ( ) + / ,", ": | := | .. | . | ; | # | [ | ] | ( | ) | + | / | ,"},
        {"or div mod and not", "KW 277 | KW 279 | KW 280 | KW 281 | KW 282"},
        {"buy sell stop long short when plot profit_test max_quotes output_file scan_date number",
         "KW 302 | KW 303 | KW 306 | KW 304 | KW 305 | KW 301 | KW 307 | KW 308 | KW 298 | KW 300 | KW 299 | KW 289"},
        {"1e x", "##line 1 : Badly formed number\n"},
        {"1e+", "##line 1 : Badly formed number\n"},
        {"x $", "ID x | ##line 1 : Invalid character\n"},
        {"!", "##line 1 : Invalid character\n"},
        {"\"", "##line 1 : Invalid character\n"},
        {"_x", "##line 1 : Invalid character\n"},
        {"\n\n'open", "##line 3 : Script ends inside a string\n"},
        {"x\r\ny", "ID x | ID y"},
    };
    for (const Case& c : cases) {
        // All cases share one EXPECT, so the trace shows which source text failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scan(c.text), c.tokens);
    }
}

TEST_F(LexerTest, StringLimitIs129)
{
    // The limit counts the characters between the quotes: 129 pass and one more is refused.
    EXPECT_EQ(scan("'" + std::string(129, 'a') + "'"), "STR " + std::string(129, 'a'));
    EXPECT_EQ(scan("'" + std::string(130, 'a') + "'"), "##line 1 : Constant string too long\n");
}

TEST_F(LexerTest, OverlongNamesAndNumbersAreRefused)
{
    EXPECT_EQ(scan(std::string(129, 'a')), "ID " + std::string(129, 'a'));
    EXPECT_EQ(scan(std::string(130, 'a')), "##line 1 : Identifier too long\n");
    // Two different limits: 300 digits fail by length, while "1e999" is short and fails by its
    // value.
    EXPECT_EQ(scan(std::string(300, '9')), "##line 1 : Number too long\n");
    EXPECT_EQ(scan("1e999"), "##line 1 : Number too large\n");
}

// Compares symbol addresses: both 7s give the same symbol, while the two equal strings get one
// each.
TEST_F(LexerTest, NumbersAreSharedStringsAreNot)
{
    open("7 7 'a' 'a'");
    next_token();
    Symbol* first = lexer.symbol;
    next_token();
    EXPECT_EQ(lexer.symbol, first);
    next_token();
    Symbol* a1 = lexer.symbol;
    next_token();
    EXPECT_NE(lexer.symbol, a1);
}

TEST_F(LexerTest, LinesColumnsAndThePushedBackCharacter)
{
    open("ab[1]\n  #x");
    EXPECT_EQ(next_token(), ID);
    // The name ends only when the lexer has read the "[", which it holds for the next call. Taking
    // "[" itself needs no look ahead, so nothing is held afterwards.
    EXPECT_EQ(lexer.pushed_back, '[');
    EXPECT_EQ(next_token(), '[');
    EXPECT_EQ(lexer.pushed_back, 0);
    // Passes over the 1 and the "]".
    next_token();
    next_token();
    EXPECT_EQ(next_token(), '#');
    EXPECT_EQ(error_state.line, 2);
    EXPECT_EQ(lexer.column, 3);
}

}  // namespace
