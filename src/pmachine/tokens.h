// One numbering for tokens, symbol types and p-code operators.  The parser
// emits token codes unchanged as operators, so the values are fixed.
// ORDER TOKENS: keep in step with the opcode table of pmachine/pcode.cpp.
#pragma once
#include <cstdint>

enum Token : int16_t {
    // Single-character tokens are their own character codes.
    END_OF_FILE = 255,
    ID = 256,            // identifier that is not a keyword; every string constant
    PROGRAM = 257,
    VAR = 258,
    ARRAY = 259,         // also the array result type and the ARRAY operator
    DOTDOT = 260,
    NUM = 261,
    OF = 262,
    INTEGER = 263,       // also the integer type
    REAL = 264,          // also the real type
    FUNCTION = 265,      // also the built-in type and the CALL operator
    PROCEDURE = 266,
    BEGIN = 267,
    END = 268,
    IF = 269,
    THEN = 270,
    ELSE = 271,
    WHILE = 272,
    DO = 273,
    ASSIGNOP = 274,      // also the ASSIGN operator
    RELOP = 275,
    ADDOP = 276,         // operator class of `or`
    OR = 277,
    MULOP = 278,         // operator class of `div`, `mod`, `and`
    DIV = 279,
    MOD = 280,
    AND = 281,
    NOT = 282,
    LE = 283,            // RELOP attributes and operators
    GE = 284,
    NE = 285,
    STRING = 286,        // the string type; never returned as a token
    JIF = 288,           // operators without a token
    NUMBER = 289,
    INDEX = 290,
    STORE = 291,
    PUSH = 292,
    POP = 293,
    ENTERBLOCK = 294,
    LEAVEBLOCK = 295,
    JUMP = 296,
    NEG = 297,
    MAX_QUOTES_KW = 298,
    SCAN_DATE = 299,
    OUTPUT_FILE = 300,
    WHEN = 301,
    BUY = 302,
    SELL = 303,
    LONG = 304,
    SHORT = 305,
    STOP = 306,
    PLOT = 307,
    PROFIT_TEST = 308,
};

constexpr int16_t CALL = FUNCTION;
constexpr int16_t ASSIGN = ASSIGNOP;
