// The lexer: a character-at-a-time state machine with pushed-back
// characters, interning every name, number and string in the symbol table.
#pragma once
#include <cstdint>
#include <cstdio>

#include "compiler/symtab.h"

constexpr int LEXEME_SIZE = 130;   // characters of a token, its terminator included

struct Lexer {
    int16_t current = 0;            // the parser's look-ahead
    int16_t previous = 0;           // what next_token returned last
    Symbol* symbol = nullptr;       // attribute of ID, NUM and keyword tokens
    bool has_symbol = false;        // whether the last token set `symbol`
    int16_t relop = 0;              // attribute of RELOP
    char lexeme[LEXEME_SIZE] = {};
    int16_t fill = 0;
    int16_t column = 0;             // characters since the last line feed; the line is error_state.line
    int16_t pushed_back = 0;        // the character given back after the last token, 0 if none
    FILE* stream = nullptr;
    bool at_end = false;
    int16_t pending[4] = {};        // characters given back, newest last
    int16_t pending_count = 0;
};
extern Lexer lexer;

// Starts reading `stream` at line 1, column 0.
void lexer_open(FILE* stream);
int16_t next_token();
int16_t read_char();
void unread_char(int16_t c);
void install_keywords();

// Reads the next token into the parser's look-ahead.
inline int16_t advance() { return lexer.current = next_token(); }
