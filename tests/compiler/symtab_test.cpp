// The symbol arena: sizes, chains, blocks and their messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/errors.h"
#include "pmachine/symtab.h"

namespace {

// Holds the text of the last message passed to the error_state.report hook, so a test can check
// the exact wording after it has caught the ScriptError.
std::string reported;
void capture(const char* text) { reported = text; }

class SymtabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reported.clear();
        // The reset comes before the hook is set, since it would wipe the hook out again.
        error_state = {};
        error_state.report = capture;
        InitSymbol(8000);
        // Each test starts one block deep, so a single leave_block succeeds and only a second one
        // goes below level zero.
        enter_block();
    }
    void TearDown() override
    {
        free_symbol_table();
        error_state = {};
    }
};

TEST_F(SymtabTest, SymbolTakes23PlusNameRoundedTo4)
{
    // The size is 23 plus the name's length, rounded up to a multiple of 4: "ab" gives 25, so 28;
    // "abcde" gives exactly 28; "abcdef" gives 29, so 32.
    struct Case { const char* name; uint32_t bytes; } cases[] = {
        {"a", 24}, {"ab", 28}, {"abcde", 28}, {"abcdef", 32}, {"quote_count", 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t before = symtab.top;
        new_symbol(c.name, static_cast<int16_t>(std::strlen(c.name)), TOKEN_ID);
        EXPECT_EQ(symtab.top - before, c.bytes);
    }
}

TEST_F(SymtabTest, NamesSharingAChainAreAllFound)
{
    Symbol* abc = new_symbol("abc", 3, TOKEN_ID);
    Symbol* axc = new_symbol("axc", 3, TOKEN_ID);
    EXPECT_EQ(find_symbol("abc", 3), abc);
    EXPECT_EQ(find_symbol("axc", 3), axc);
    // A bare prefix of a stored name must not match.
    EXPECT_EQ(find_symbol("ab", 2), nullptr);
}

TEST_F(SymtabTest, LeavingABlockUncoversTheOuterName)
{
    Symbol* outer = new_symbol("x", 1, TOKEN_ID);
    // Taken before enter_block, so the check at the end covers whatever the block itself used as
    // well as its two symbols.
    uint32_t top = symtab.top;
    enter_block();
    Symbol* inner = new_symbol("x", 1, TOKEN_ID);
    new_symbol("y", 1, TOKEN_ID);
    EXPECT_EQ(find_symbol("x", 1), inner);
    leave_block();
    // From here inner points into arena space that has been given back, so only outer may still be
    // used.
    EXPECT_EQ(find_symbol("x", 1), outer);
    EXPECT_EQ(find_symbol("y", 1), nullptr);
    EXPECT_EQ(symtab.top, top);
}

TEST_F(SymtabTest, LevelTwentyIsTheDeepest)
{
    while (symtab.level < MAX_LEVEL) enter_block();
    EXPECT_THROW(enter_block(), ScriptError);
    EXPECT_EQ(reported, "##line 0 : Nesting level too deep\n\n");
}

TEST_F(SymtabTest, LeavingLevelZeroIsAnError)
{
    leave_block();
    EXPECT_THROW(leave_block(), ScriptError);
    EXPECT_EQ(reported, "##line 0 : Too many END statements\n\n");
}

TEST_F(SymtabTest, ExactFitCompilesOneMoreOverflows)
{
    // Fill the arena to the last byte with texts, then one more symbol.
    uint32_t left = symtab.size - symtab.top;
    alloc_text("", 0);
    // Leaves 24 bytes, which is what a one-letter name takes (23 + 1).
    symbol_alloc(left - 24);
    new_symbol("z", 1, TOKEN_ID);   // 24 bytes: exactly full
    EXPECT_EQ(symtab.top, symtab.size);
    EXPECT_EQ(symbol_heap_high(), static_cast<int32_t>(symtab.size));
    EXPECT_THROW(new_symbol("q", 1, TOKEN_ID), ScriptError);
    EXPECT_EQ(reported, "##line 0 : Symbol table overflow. Script too large \n");
}

TEST_F(SymtabTest, TableSizeMustExceed4000)
{
    // SetUp has already made a table; it goes first so that InitSymbol starts afresh.
    free_symbol_table();
    EXPECT_THROW(InitSymbol(4000), ScriptError);
    EXPECT_EQ(reported, "##line 0 : Not enough memory available for symbol table \n");
    EXPECT_NO_THROW(InitSymbol(4001));
    EXPECT_EQ(symtab.size, 4001u);
}

TEST_F(SymtabTest, StringNamesNeverRepeat)
{
    Symbol* a = string_symbol();
    Symbol* b = string_symbol();
    EXPECT_NE(a, b);
    EXPECT_EQ(std::strncmp(a->name(), "_str", 4), 0);
    EXPECT_EQ(std::strlen(a->name()), 8u);
    // The same number gives the same symbol again, unlike string_symbol, which makes a new one per
    // call.
    EXPECT_EQ(temp_symbol(3), temp_symbol(3));
    EXPECT_STREQ(temp_symbol(41)->name(), "_tmp0041");
}

}  // namespace
