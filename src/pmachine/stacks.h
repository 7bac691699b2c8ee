// The pmachine's short-lived storage: the operand stack, the intermediate
// operands, the intermediate arrays and the declared arrays; and the element
// storage for declared arrays, intermediate arrays and the indicators' work
// arrays.  Also the accessors a built-in needs to read a popped argument.
#pragma once
#include <cstdint>

#include "compiler/symtab.h"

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

void push_operand(Symbol* x);
Symbol* pop_operand();
Symbol* get_temp_operand();
void release_temp_operand(Symbol* x);
void reset_intermediate();
Symbol* get_temp_array();
float* get_perm_array();
void free_perm_arrays();

// The run driver hands over its ten intermediate arrays (each the quote
// capacity long) after compiling, and nullptrs when it frees them.
void set_intermediate_arrays(float* const slots[10], int16_t last_index);

float* get_iarray(int32_t n);   // n zeroed reals
void free_iarray(float* p);

// What a popped argument holds.
enum class OperandKind : int16_t { NONE, INTEGER, REAL, STRING, ARRAY };

OperandKind operand_kind(const Symbol* x);
float operand_real(const Symbol* x);          // the single value as a real (an array: its last element)
int16_t operand_int(const Symbol* x);         // the same truncated toward zero
const char* operand_text(const Symbol* x);    // a string's text, else ""
float* operand_elements(const Symbol* x);     // an array's elements, else nullptr
int16_t operand_length(const Symbol* x);      // elements in use (1 for a single value)
const char* operand_name(const Symbol* x);
int16_t real_to_int(float r);                 // truncated toward zero; out of range gives -32768
