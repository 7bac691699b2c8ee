// The symbol table: one arena of SYMBOL_TABLE_SIZE bytes holding every
// keyword, built-in, variable, constant and intermediate operand, found
// through 109 hash chains and released block by block.
//
// A symbol occupies 23 + name-length bytes of the arena (rounded up to 4):
// its links are arena offsets and its value is four bytes, so that what a
// script can hold depends on its symbols, not on the machine's pointer size.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int16_t TYPE_UNTYPED = 0;
constexpr int16_t TYPE_INTEGER = 263;
constexpr int16_t TYPE_REAL = 264;
constexpr int16_t TYPE_FUNCTION = 265;
constexpr int16_t TYPE_STRING = 286;

constexpr int16_t TOKEN_ID = 256;
constexpr int16_t TOKEN_NUM = 261;

constexpr int HASH_CHAINS = 109;
constexpr int16_t MAX_LEVEL = 20;
constexpr uint32_t NO_SYMBOL = 0xffffffffu;

// The four value bytes: an integer in the first two, a real, or a reference
// (an arena offset for texts and built-in descriptors, an element-buffer
// handle for arrays).
union Value {
    int16_t i;
    float r;
    uint32_t ref;
};
static_assert(sizeof(Value) == 4);

struct Symbol {
    uint32_t next_in_chain;   // arena offset or NO_SYMBOL
    uint32_t next_in_block;
    int16_t level;
    int16_t token;
    int16_t type;
    int16_t length;           // 2 or more: an array
    Value value;
    uint16_t name_length;
    char name_start[2];       // the name continues past the record in the arena

    char* name() { return reinterpret_cast<char*>(this) + offsetof(Symbol, name_start); }
    const char* name() const { return reinterpret_cast<const char*>(this) + offsetof(Symbol, name_start); }
};
static_assert(offsetof(Symbol, name_start) == 22, "a symbol is 23 + name-length bytes");

struct SymbolTable {
    uint8_t* heap = nullptr;
    uint32_t size = 0;
    uint32_t top = 0;
    uint32_t high = 0;                     // high-water mark of top
    int16_t level = 0;
    uint32_t generation = 0;               // counts the tables made, so caches can tell them apart
    uint32_t chains[HASH_CHAINS] = {};     // newest symbol of each chain
    uint32_t block_head[MAX_LEVEL + 1] = {};
    uint32_t block_mark[MAX_LEVEL + 1] = {};
};
extern SymbolTable symtab;

// Element buffers referred to by array symbols.  Handles are small numbers
// kept in the four value bytes; the table is emptied by every InitSymbol.
constexpr uint32_t ELEMENT_BUFFERS = 128;
struct ElementBuffers {
    float* buffer[ELEMENT_BUFFERS] = {};
    uint32_t count = 1;     // handle 0 is "no elements"
};
extern ElementBuffers element_buffers;

void InitSymbol(uint32_t size);
void free_symbol_table();
Symbol* find_symbol(const char* name, int16_t length);
Symbol* new_symbol(const char* name, int16_t length, int16_t token);
Symbol* find_or_new_symbol(const char* name, int16_t token);
uint32_t symbol_alloc(uint32_t bytes);
uint32_t alloc_text(const char* text, uint32_t bytes);
Symbol* temp_symbol(int16_t n);
Symbol* string_symbol();
void enter_block();   // ENTERBLOCK
void leave_block();   // LEAVEBLOCK
int32_t symbol_heap_high();

inline Symbol* symbol_at(uint32_t offset) { return reinterpret_cast<Symbol*>(symtab.heap + offset); }
inline uint32_t offset_of(const Symbol* s) { return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(s) - symtab.heap); }
inline char* heap_text(uint32_t offset) { return reinterpret_cast<char*>(symtab.heap + offset); }

uint32_t element_handle(float* elements);
inline float* element_pointer(uint32_t handle)
{
    return handle < ELEMENT_BUFFERS ? element_buffers.buffer[handle] : nullptr;
}
