// Operand stack, intermediate operands and arrays, declared arrays and
// element storage.  The heap-consistency checks of the original allocator
// have no counterpart here: the sanitizer builds do that work.
#include "pmachine/stacks.h"

#include <cstdlib>
#include <cstring>

#include "base/config.h"
#include "machine/errors.h"
#include "machine/machine.h"
#include "machine/trace.h"

Stacks stacks;
FoundOperands found_operands;

void push_operand_slow(Symbol* x)
{
    if (tracing()) trace("%s %s - depth %d\n", "PUSH OPAND", x->name(), stacks.depth);
    if (stacks.depth >= OPERAND_STACK_SIZE) script_error("operand stack overflow");
    stacks.operands[stacks.depth++] = x;
}

Symbol* pop_operand_slow()
{
    if (stacks.depth <= 0) script_error("operand stack underflow");
    Symbol* x = stacks.operands[--stacks.depth];
    touch_operand(x);
    if (tracing()) trace("%s %s - depth %d\n", "POP OPAND", x->name(), stacks.depth);
    return x;
}

Symbol* get_temp_operand()
{
    if (stacks.temp_operand_ix <= 0) script_error("Intermediate operand stack overflow\n");
    Symbol* x = stacks.temp_operands[stacks.temp_operand_ix--];
    x->type = TYPE_REAL;
    x->length = 1;
    return x;
}

void release_temp_operand(Symbol* x)
{
    ++stacks.temp_operand_ix;
    if (stacks.temp_operand_ix >= TEMP_OPERANDS) script_error("Intermediate operand stack underflow\n");
    if (stacks.temp_operands[stacks.temp_operand_ix] != x) script_error("Temporary result released out of order\n");
}

void set_intermediate_arrays(float* const slots[10], int16_t last_index)
{
    for (int i = 0; i < TEMP_ARRAYS; ++i) stacks.temp_arrays[i] = slots ? slots[i] : nullptr;
    if (last_index < 0) last_index = 0;
    if (last_index > TEMP_ARRAYS - 1) last_index = TEMP_ARRAYS - 1;
    stacks.temp_array_last = last_index;
    stacks.temp_array_ix = last_index;
}

KnownTempArrays known_temp_arrays;

Symbol* get_temp_array_slow()
{
    // The array operands are found by name once per compile: a level-1 symbol
    // is never released, and no newer one of its name is ever made.
    // Their buffers' handles likewise: element handles are never released
    // while the table lives, so a buffer keeps the handle it was given.
    KnownTempArrays& found = known_temp_arrays;
    if (found.generation != symtab.generation) found = {.generation = symtab.generation};
    const int16_t ix = stacks.temp_array_ix;
    Symbol* a = ix >= 0 && ix < TEMP_ARRAYS ? found.arrays[ix] : nullptr;
    if (!a) {
        a = temp_symbol(static_cast<int16_t>(ix + 40));
        if (ix >= 0 && ix < TEMP_ARRAYS && a->level <= 1) found.arrays[ix] = a;
    }
    if (stacks.temp_array_ix <= 0 || !stacks.temp_arrays[stacks.temp_array_ix])
        script_error("Too many intermediate arrays needed\n");
    float* buffer = stacks.temp_arrays[stacks.temp_array_ix--];
    if (found.buffers[ix] != buffer || !found.handles[ix]) {
        found.buffers[ix] = buffer;
        found.handles[ix] = element_handle(buffer);
    }
    a->value.ref = found.handles[ix];
    a->length = run.quote_count;
    a->type = TYPE_REAL;
    if (tracing())
        trace("get array %s at %p : temp_array_ix is now %d \n", a->name(), static_cast<void*>(buffer),
              stacks.temp_array_ix);
    return a;
}

float* get_perm_array()
{
    if (stacks.perm_array_ix >= run.declared_array_limit || stacks.perm_array_ix >= PERM_ARRAYS)
        script_error("Too many arrays declared\n");
    // At compile time the capacity is not known yet; MAX_QUOTES bounds it.
    int32_t capacity = config.MAX_QUOTES > run.capacity ? config.MAX_QUOTES : run.capacity;
    float* p = get_iarray(capacity);
    stacks.perm_arrays[stacks.perm_array_ix++] = p;
    if (tracing())
        trace("get PERM array at %p : perm_array_ix is now %d\n", static_cast<void*>(p), stacks.perm_array_ix);
    return p;
}

void free_perm_arrays()
{
    for (int i = 0; i < stacks.perm_array_ix; ++i) {
        free_iarray(stacks.perm_arrays[i]);
        stacks.perm_arrays[i] = nullptr;
    }
    stacks.perm_array_ix = 0;
}

// ---- reading operands ----

const char* operand_name(const Symbol* x)
{
    return x->name();
}
