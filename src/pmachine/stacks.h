// The pmachine's short-lived storage: the operand stack, the intermediate
// operands, the intermediate arrays and the declared arrays; and the element
// storage for declared arrays, intermediate arrays and the indicators' work
// arrays.  Also the accessors a built-in needs to read a popped argument.
#pragma once
#include <cstdint>

#include "machine/machine.h"
#include "machine/trace.h"
#include "pmachine/fast_paths.h"
#include "pmachine/predefined.h"
#include "pmachine/symtab.h"

constexpr int16_t OPERAND_STACK_SIZE = 128;
constexpr int16_t TEMP_OPERANDS = 40;   // entry 0 never handed out
constexpr int16_t TEMP_ARRAYS = 10;     // entry 0 never handed out
constexpr int16_t PERM_ARRAYS = 10;

struct Stacks {
    Symbol* operands[OPERAND_STACK_SIZE] = {};
    int16_t depth = 0;
    Symbol* temp_operands[TEMP_OPERANDS] = {};
    int16_t temp_operand_ix = TEMP_OPERANDS - 1;
    float* temp_arrays[TEMP_ARRAYS] = {};        // the run driver's ten buffers
    int16_t temp_array_ix = TEMP_ARRAYS - 1;
    int16_t temp_array_last = TEMP_ARRAYS - 1;   // index of the last slot handed over
    float* perm_arrays[PERM_ARRAYS] = {};
    int16_t perm_array_ix = 0;
};
extern Stacks stacks;

// An instruction or a pop is about to read or write x: the fast paths may
// owe p and p1 elements, and nothing else, so only those are passed on.
inline void touch_operand(const Symbol* x)
{
    if (fast_paths.touch && x && (x == predefined.p || x == predefined.p1)) fast_paths.touch(x);
}

// The operand stack.  Both run for nearly every instruction: inline, with
// the rare cases (a full or empty stack, a trace) out of line.
void push_operand_slow(Symbol* x);
Symbol* pop_operand_slow();
inline void push_operand(Symbol* x)
{
    if (stacks.depth >= OPERAND_STACK_SIZE || tracing()) return push_operand_slow(x);
    stacks.operands[stacks.depth++] = x;
}
inline Symbol* pop_operand()
{
    if (stacks.depth <= 0 || tracing()) return pop_operand_slow();
    Symbol* x = stacks.operands[--stacks.depth];
    touch_operand(x);
    return x;
}
Symbol* get_temp_operand();
void release_temp_operand(Symbol* x);
inline void reset_intermediate()
{
    stacks.temp_operand_ix = TEMP_OPERANDS - 1;
    stacks.temp_array_ix = stacks.temp_array_last;
}
// The intermediate operands, found by name once: while the arena's top has
// not moved (every block above level 1 is left at a reset, and level-1
// symbols are never released) the same lookups would find the same symbols.
struct FoundOperands {
    uint32_t generation = 0;
    uint32_t top = 0;
    Symbol* operands[TEMP_OPERANDS] = {};
};
extern FoundOperands found_operands;
// Whether the operands found at the last reset are still the ones.
inline bool operands_known()
{
    return found_operands.operands[0] && found_operands.generation == symtab.generation &&
           found_operands.top == symtab.top;
}
// The intermediate arrays' symbols and their buffers' handles, found once
// per compile (get_temp_array_slow).
struct KnownTempArrays {
    uint32_t generation = 0;
    Symbol* arrays[TEMP_ARRAYS] = {};
    float* buffers[TEMP_ARRAYS] = {};
    uint32_t handles[TEMP_ARRAYS] = {};
};
extern KnownTempArrays known_temp_arrays;
Symbol* get_temp_array_slow();
// The next intermediate array, the quote count long.  Inline for the case
// of every call after the first: its symbol and handle known already.
[[gnu::always_inline]] inline Symbol* get_temp_array()
{
    const int16_t ix = stacks.temp_array_ix;
    const KnownTempArrays& known = known_temp_arrays;
    if (ix > 0 && ix < TEMP_ARRAYS && !tracing() && known.generation == symtab.generation) {
        Symbol* a = known.arrays[ix];
        const float* buffer = stacks.temp_arrays[ix];
        if (a && buffer && known.buffers[ix] == buffer && known.handles[ix]) {
            --stacks.temp_array_ix;
            a->value.ref = known.handles[ix];
            a->length = run.quote_count;
            a->type = TYPE_REAL;
            return a;
        }
    }
    return get_temp_array_slow();
}
float* get_perm_array();
void free_perm_arrays();

// The run driver hands over its ten intermediate arrays (each the quote
// capacity long) after compiling, and nullptrs when it frees them.
void set_intermediate_arrays(float* const slots[10], int16_t last_index);


// What a popped argument holds.
enum class OperandKind : int16_t { NONE, INTEGER, REAL, STRING, ARRAY };

// The readers run for nearly every instruction: they are inline.
inline OperandKind operand_kind(const Symbol* x)
{
    if (x->length >= 2) return OperandKind::ARRAY;
    switch (x->type) {
    case TYPE_INTEGER: return OperandKind::INTEGER;
    case TYPE_REAL: return OperandKind::REAL;
    case TYPE_STRING: return OperandKind::STRING;
    default: return OperandKind::NONE;
    }
}

// The single value as a real (an array: its last element).
inline float operand_real(const Symbol* x)
{
    if (x->length >= 2) {
        const float* e = element_pointer(x->value.ref);
        return e ? e[x->length - 1] : 0.0f;
    }
    switch (x->type) {
    case TYPE_INTEGER: return static_cast<float>(x->value.i);
    case TYPE_REAL: return x->value.r;
    default: return 0.0f;
    }
}

// Truncated toward zero; a value outside the 16-bit range gives -32768, as
// the 16-bit conversion did, and never traps.
inline int16_t real_to_int(float r)
{
    if (!(r > -32769.0f && r < 32768.0f)) return INT16_MIN;
    return static_cast<int16_t>(r);
}

// The single value truncated toward zero.
inline int16_t operand_int(const Symbol* x)
{
    if (x->length < 2 && x->type == TYPE_INTEGER) return x->value.i;
    return real_to_int(operand_real(x));
}

// The length a built-in call works on: the first quote_range quotes, 1 to
// the quote count.
inline int16_t builtin_range(int16_t quote_count)
{
    int16_t range = predefined.quote_range ? operand_int(predefined.quote_range) : quote_count;
    if (range > quote_count) range = quote_count;
    if (range < 1) range = 1;
    return range;
}

// A string's text, else "".
inline const char* operand_text(const Symbol* x)
{
    return x->length < 2 && x->type == TYPE_STRING ? heap_text(x->value.ref) : "";
}

// An array's elements, else nullptr.
inline float* operand_elements(const Symbol* x)
{
    return x->length >= 2 ? element_pointer(x->value.ref) : nullptr;
}

// Elements in use (1 for a single value).
inline int16_t operand_length(const Symbol* x)
{
    return x->length >= 2 ? x->length : 1;
}

const char* operand_name(const Symbol* x);
