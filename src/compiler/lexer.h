// The lexer: a character-at-a-time state machine with pushed-back
// characters, interning every name, number and string in the symbol table.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "machine/errors.h"
#include "pmachine/symtab.h"

constexpr int LEXEME_SIZE = 130;   // characters of a token, its terminator included

// A place in the script: line (from 1) and column (from 0, characters as
// read, before tabs are expanded).
struct SourcePlace {
    int16_t line = 1;
    int16_t column = 0;
};

struct Lexer {
    int16_t current = 0;            // the parser's look-ahead
    int16_t previous = 0;           // what next_token returned last
    Symbol* symbol = nullptr;       // attribute of ID, NUM and keyword tokens
    bool has_symbol = false;        // whether the last token set `symbol`
    int16_t relop = 0;              // attribute of RELOP
    char lexeme[LEXEME_SIZE] = {};
    int16_t fill = 0;
    int16_t column = 0;             // characters since the last line feed; the line is error_state.line
    int16_t column_before_feed = 0; // the column the last line feed ended
    int16_t pushed_back = 0;        // the character given back after the last token, 0 if none
    FILE* stream = nullptr;
    bool at_end = false;
    int16_t pending[4] = {};        // characters given back, newest last
    int16_t pending_count = 0;

    // For the reports of compile errors: every character read so far (line
    // ends as line feeds), where the last token starts and ends, and what a
    // report says under the script line when something more precise than
    // the token found is known.
    std::string source;
    SourcePlace start;
    SourcePlace end;
    bool noted = false;
    SourcePlace note_place;
    std::string note;
};
extern Lexer lexer;

// Starts reading `stream` at line 1, column 0.
void lexer_open(FILE* stream);
int16_t next_token();
int16_t read_char();
void unread_char(int16_t c);
void install_keywords();

// The report of a compile error points at `place` with `hint` under the
// script line, instead of at the current token.
void note_error(SourcePlace place, std::string hint);
// The report points at the current token and says what it is.
void note_found();
// What the current token is, as a report says it: "found 'rsii'".
std::string found_text();
// error_state.context while compiling.
bool compile_error_place(ErrorPlace* place);

// Reads the next token into the parser's look-ahead.
inline int16_t advance() { return lexer.current = next_token(); }
