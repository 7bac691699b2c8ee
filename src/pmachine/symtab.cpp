// The symbol arena, its hash chains and its block levels.
#include "pmachine/symtab.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/errors.h"
#include "machine/trace.h"

// Hands out symbols and texts by advancing one offset through a single zeroed block. Each new
// symbol joins a hash chain, for lookup by name, and the list of its block level, for release.
// Leaving a block unlinks that level's symbols and drops the offset back to where the block began.
// InitSymbol has to come before any allocation, and links are kept as offsets into the block it
// makes.
SymbolTable symtab;
ElementBuffers element_buffers;

namespace {

// Never reset: every string constant of the program's life gets a new name.
int32_t string_counter = 0;

// Keeps every offset a multiple of 4, as the 32-bit links in a symbol need: 5 becomes 8, 8 stays
// 8.
constexpr uint32_t round4(uint32_t n) { return (n + 3u) & ~3u; }

// (first + last character) mod 109, the characters taken as signed bytes;
// kept non-negative so that names with bytes from 128 up stay in range.
int hash_name(const char* name, int16_t length)
{
    if (length <= 0) return 0;
    int sum = static_cast<signed char>(name[0]) + static_cast<signed char>(name[length - 1]);
    // A C++ remainder takes the sign of the sum, hence the second step: a one-byte name of 0xFF
    // sums to -2 and lands in chain 107.
    return ((sum % HASH_CHAINS) + HASH_CHAINS) % HASH_CHAINS;
}

void clear_chains()
{
    // Zero is a real offset, that of the first symbol made, so an empty chain can't be left
    // zeroed.
    for (uint32_t& head : symtab.chains) head = NO_SYMBOL;
    for (uint32_t& head : symtab.block_head) head = NO_SYMBOL;
}

}  // namespace

void InitSymbol(uint32_t size)
{
    free_symbol_table();
    if (size <= 4000) script_error("Not enough memory available for symbol table");
    symtab.heap = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!symtab.heap) script_error("Not enough memory available for symbol table");
    symtab.size = size;
    // Caches holding Symbol pointers compare this number, which tells them that their pointers
    // belong to a freed table.
    ++symtab.generation;
    if (tracing()) trace("Symbol size is %u\n", size);
    symtab.top = 0;
    symtab.high = 0;
    symtab.level = 0;
    clear_chains();
    element_buffers = {};
}

void free_symbol_table()
{
    std::free(symtab.heap);
    // Carried across the wipe; restarting at 0 would let a later table match a stale cache.
    uint32_t generation = symtab.generation;
    symtab = {};
    symtab.generation = generation;
    clear_chains();
}

uint32_t symbol_alloc(uint32_t bytes)
{
    uint32_t at = symtab.top;
    // Summed in 64 bits so that a large request can't wrap round and pass the size check.
    uint64_t top = static_cast<uint64_t>(symtab.top) + round4(bytes);
    // The check runs before the new space is written.
    if (top > symtab.high) symtab.high = top > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(top);
    if (top > symtab.size) script_error("Symbol table overflow. Script too large");
    symtab.top = static_cast<uint32_t>(top);
    return at;
}

uint32_t alloc_text(const char* text, uint32_t bytes)
{
    uint32_t at = symbol_alloc(bytes);
    std::memcpy(symtab.heap + at, text, bytes);
    return at;
}

Symbol* find_symbol(const char* name, int16_t length)
{
    if (!symtab.heap) return nullptr;
    // The newest symbol comes first, so an inner declaration hides an outer one of the same name.
    for (uint32_t at = symtab.chains[hash_name(name, length)]; at != NO_SYMBOL;) {
        Symbol* s = symbol_at(at);
        if (s->name_length == length && std::memcmp(s->name(), name, length) == 0) return s;
        at = s->next_in_chain;
    }
    return nullptr;
}

Symbol* new_symbol(const char* name, int16_t length, int16_t token)
{
    if (length < 0) length = 0;
    // The extra byte is the terminator: a 6-letter name takes 22 + 6 + 1 = 29 bytes, rounded to
    // 32.
    uint32_t at = symbol_alloc(offsetof(Symbol, name_start) + length + 1u);
    Symbol* s = symbol_at(at);
    int chain = hash_name(name, length);
    s->next_in_chain = symtab.chains[chain];
    symtab.chains[chain] = at;
    s->next_in_block = symtab.block_head[symtab.level];
    symtab.block_head[symtab.level] = at;
    s->level = symtab.level;
    s->token = token;
    s->type = TYPE_UNTYPED;
    s->length = 1;
    s->value.r = 0.0f;
    s->name_length = static_cast<uint16_t>(length);
    std::memcpy(s->name(), name, length);
    s->name()[length] = '\0';
    return s;
}

Symbol* find_or_new_symbol(const char* name, int16_t token)
{
    auto length = static_cast<int16_t>(std::strlen(name));
    Symbol* s = find_symbol(name, length);
    // An existing symbol keeps its own token; the argument counts only for a new one.
    return s ? s : new_symbol(name, length, token);
}

Symbol* temp_symbol(int16_t n)
{
    char name[16];
    std::snprintf(name, sizeof name, "_tmp%04d", n);
    return find_or_new_symbol(name, TOKEN_ID);
}

Symbol* string_symbol()
{
    char name[16];
    std::snprintf(name, sizeof name, "_str%04d", static_cast<int>(string_counter++));
    return find_or_new_symbol(name, TOKEN_ID);
}

void enter_block()
{
    if (tracing_blocks()) trace("ENTERBLOCK\n");
    if (symtab.level >= MAX_LEVEL) line_error("Nesting level too deep\n");
    ++symtab.level;
    symtab.block_head[symtab.level] = NO_SYMBOL;
    // Whatever is allocated from here on, texts included, goes when the block is left.
    symtab.block_mark[symtab.level] = symtab.top;
}

void leave_block()
{
    if (tracing_blocks()) trace("LEAVEBLOCK\n");
    if (symtab.level <= 0) line_error("Too many END statements\n");
    // The level's symbols are the newest of their chains, but walk each
    // chain anyway rather than rely on it.
    for (uint32_t at = symtab.block_head[symtab.level]; at != NO_SYMBOL;) {
        Symbol* s = symbol_at(at);
        // Hashing reads the name from the arena, so unlinking comes before the top is lowered.
        uint32_t* link = &symtab.chains[hash_name(s->name(), static_cast<int16_t>(s->name_length))];
        while (*link != NO_SYMBOL && *link != at) link = &symbol_at(*link)->next_in_chain;
        if (*link == at) *link = s->next_in_chain;
        at = s->next_in_block;
    }
    symtab.block_head[symtab.level] = NO_SYMBOL;
    symtab.top = symtab.block_mark[symtab.level];
    --symtab.level;
}

int32_t symbol_heap_high()
{
    return static_cast<int32_t>(symtab.high);
}

uint32_t element_handle(float* elements)
{
    // The same buffer gets the same handle again; the search skips 0, which leaves handles 1 to
    // 127.
    for (uint32_t h = 1; h < element_buffers.count; ++h)
        if (element_buffers.buffer[h] == elements) return h;
    if (element_buffers.count >= ELEMENT_BUFFERS) script_error("Too many element buffers");
    element_buffers.buffer[element_buffers.count] = elements;
    return element_buffers.count++;
}
