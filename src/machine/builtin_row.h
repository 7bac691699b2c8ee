// A built-in as a row of its family's table: its name, arity, result kind,
// how the script's arguments become its parameters, and its handler.
#pragma once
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

// From which day length N an array-valued built-in's result over the
// first N quotes is the start of its result over all quotes, in terms of
// its integer arguments a0, a1.  The rest are computed as written: the
// real- and integer-valued ones cost no more than their window, linreg's
// bounds count from N and it sets the regression figure, the trading and
// report built-ins act.
enum class PrefixStable : int8_t {
    NEVER,       // computed as written
    ALWAYS,      // every N
    N_GE_A,      // N >= a0
    N_GT_A,      // N >  a0
    N_GE_2A,     // N >= 2 a0
    N_GE_3A,     // N >= 3 a0
    N_GE_A_B,    // N >= a0 + a1
};

// The lane kernel that computes a built-in for several securities at once
// (fast/lanes.h).
enum class LaneKind : int8_t { NONE, MOV, MACD, RSI, CCI, ADX };

struct Builtin {
    const char* name;
    int16_t arity;         // -1 for a variable number
    int16_t result;        // RESULT_ARRAY, RESULT_REAL or RESULT_INTEGER
    Signature signature;
    BuiltinHandler handler;
    PrefixStable prefix_stable = PrefixStable::NEVER;
    bool reads_p1 = false;    // reads the spare array a call before it left
    bool writes_p1 = false;   // leaves a second result in the spare array
    LaneKind lanes = LaneKind::NONE;
    bool takes_text = false;   // a string where the signature says elements (the report's format)
    // The letters its letter argument may be, in either case; another is
    // a run error.  nullptr: the handler takes any letter.
    const char* letters = nullptr;

    // The row with one property more, for the tables' rows.  Defined
    // before its users: clang evaluates the tables' constants as it meets them.
    template <typename T>
    constexpr Builtin with(T Builtin::*property, T value) const
    {
        Builtin b = *this;
        b.*property = value;
        return b;
    }
    constexpr Builtin stable(PrefixStable from) const { return with(&Builtin::prefix_stable, from); }
    constexpr Builtin reading_p1() const { return with(&Builtin::reads_p1, true); }
    constexpr Builtin writing_p1() const { return with(&Builtin::writes_p1, true); }
    constexpr Builtin in_lanes(LaneKind kind) const { return with(&Builtin::lanes, kind); }
    constexpr Builtin taking_text() const { return with(&Builtin::takes_text, true); }
    constexpr Builtin taking_letters(const char* taken) const { return with(&Builtin::letters, taken); }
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

// The indicators' rows (indicators/table.cpp) and the profit tester's and
// the sorted report's (trading/table.cpp).
extern const std::span<const Builtin> indicator_builtins;
extern const std::span<const Builtin> trading_builtins;
