// The built-in descriptor.  Each family (indicators, profit tester, report)
// exports a table of rows; install_builtins enters them in the language's
// fixed order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

// The handlers compute in long double, whose x87 faults wait for the next
// x87 instruction to be raised, and that may come on a later line: every
// call of a handler ends with this, so that a fault is reported on the
// call's own line, whichever way the call was made.
inline void raise_pending_x87_fault()
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("fwait" ::: "memory");
#endif
}

// Result kinds: the token codes of the types.
constexpr int16_t RESULT_ARRAY = 259;
constexpr int16_t RESULT_INTEGER = 263;
constexpr int16_t RESULT_REAL = 264;

// How the script's arguments become the handler's parameters.
enum Signature : int16_t {
    SIG_NONE = 0,              // ()            also: arity -1, handler gets the count
    SIG_CHAR = 1,              // char(A1)
    SIG_INT = 2,               // int(A1)
    SIG_INT_INT = 3,           // int(A1), int(A2)
    SIG_INT_CHAR = 4,          // int(A1), char(A2)
    SIG_INT_INT_INT = 5,       // unused by any built-in
    SIG_INT_INT_CHAR = 6,      // unused by any built-in
    SIG_ELEMS = 7,             // elements(A1)
    SIG_ELEMS_ELEMS = 8,       // elements(A1), elements(A2)
    SIG_ELEMS_INT = 9,         // elements(A1), int(A2)
    SIG_ELEMS_REALREF = 10,    // elements(A1), &real(A2)
    SIG_REALREF_CHAR = 11,     // &real(A1), char(A2)
    SIG_REALREF_REALREF = 12,  // &real(A1), &real(A2)
    SIG_ELEMS_INT_CHAR = 13,   // elements(A1), int(A2), char(A3)
    SIG_ELEMS_INT_INT = 14,    // elements(A1), int(A2), int(A3)
    SIG_REALREF = 15,          // &real(A1)
};

union BuiltinHandler {
    float (*none)();
    float (*count)(int16_t n);   // arity -1: pops its own arguments
    float (*c)(int16_t);
    float (*i)(int16_t);
    float (*i_i)(int16_t, int16_t);
    float (*i_c)(int16_t, int16_t);
    float (*i_i_i)(int16_t, int16_t, int16_t);
    float (*i_i_c)(int16_t, int16_t, int16_t);
    float (*e)(float*);
    float (*e_e)(float*, float*);
    float (*e_i)(float*, int16_t);
    float (*e_r)(float*, float*);
    float (*r_c)(float*, int16_t);
    float (*r_r)(float*, float*);
    float (*e_i_c)(float*, int16_t, int16_t);
    float (*e_i_i)(float*, int16_t, int16_t);
    float (*r)(float*);
};

struct Builtin {
    const char* name;
    int16_t arity;         // -1 for a variable number
    int16_t result;        // RESULT_ARRAY, RESULT_REAL or RESULT_INTEGER
    Signature signature;
    BuiltinHandler handler;
};

// Row makers: the handler's type picks the signature, so a wrong row does
// not compile.  Signatures that share a C type (char and int parameters are
// both int16_t) take the signature explicitly.
constexpr Builtin row(const char* n, int16_t arity, int16_t result, float (*f)())
{ return {n, arity, result, SIG_NONE, {.none = f}}; }
constexpr Builtin row(const char* n, int16_t arity, int16_t result, Signature s, float (*f)(int16_t))
{ return {n, arity, result, s, {.i = f}}; }
constexpr Builtin row(const char* n, int16_t arity, int16_t result, Signature s, float (*f)(int16_t, int16_t))
{ return {n, arity, result, s, {.i_i = f}}; }
constexpr Builtin row(const char* n, int16_t arity, int16_t result, Signature s, float (*f)(float*))
{ return {n, arity, result, s, {.e = f}}; }
constexpr Builtin row(const char* n, int16_t arity, int16_t result, Signature s, float (*f)(float*, float*))
{ return {n, arity, result, s, {.e_e = f}}; }
constexpr Builtin row(const char* n, int16_t arity, int16_t result, Signature s, float (*f)(float*, int16_t))
{ return {n, arity, result, s, {.e_i = f}}; }
constexpr Builtin row(const char* n, int16_t arity, int16_t result, Signature s, float (*f)(float*, int16_t, int16_t))
{ return {n, arity, result, s, {.e_i_c = f}}; }

// Enters the language's built-ins, in the fixed order, into the symbol
// table; a name whose family has no row for it yet is not installed.
void install_builtins();
// Performs CALL f, n.
struct Symbol;
void call_builtin(Symbol* f, int16_t n);
// The row of the built-in that f stands for when CALL f, 0 of it is only
// the handler's call and its single value: a fixed arity of 0, no
// arguments to convert, a real or integer result, and nothing read of p or
// p1 (pt_price, pt_buy, corrcoef ...; not macdtrigger); nullptr otherwise.
const Builtin* plain_builtin(const Symbol* f);
// The name of row `row` of the installed built-ins: "" for a row not
// installed, nullptr past the last row.
const char* builtin_name(int16_t row);
// The installed row a function symbol stands for; -1 for another symbol.
int16_t builtin_row(const Symbol* f);

// The families' tables (defined by each family's module).
extern const std::span<const Builtin> indicator_builtins;  // indicators/
extern const std::span<const Builtin> trading_builtins;    // trading/
