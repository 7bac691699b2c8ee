// The operand stack, the intermediate pools and the operand accessors.
#include <gtest/gtest.h>

#include <string>

#include "machine/errors.h"
#include "pmachine/stacks.h"
#include "shell/run.h"

namespace {

std::string reported;
void capture(const char* text) { reported = text; }

class StacksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reported.clear();
        error_state = {};
        // Set after error_state is cleared, or the reset would drop it.
        error_state.report = capture;
        stacks = {};
        run = {};
        InitSymbol(8000);
        enter_block();
    }
    void TearDown() override
    {
        free_perm_arrays();
        free_symbol_table();
        stacks = {};
        error_state = {};
    }
};

TEST_F(StacksTest, OperandStackHolds128)
{
    Symbol* x = new_symbol("x", 1, TOKEN_ID);
    for (int i = 0; i < OPERAND_STACK_SIZE; ++i) push_operand(x);
    EXPECT_THROW(push_operand(x), ScriptError);
    EXPECT_EQ(reported, "##line 0 : operand stack overflow \n");
    // Empties the stack by hand so that the next pop underflows, without 128 pops first.
    stacks.depth = 0;
    EXPECT_THROW(pop_operand(), ScriptError);
    EXPECT_EQ(reported, "##line 0 : operand stack underflow \n");
}

TEST_F(StacksTest, TempOperandsAreTakenAndReleasedInOrder)
{
    // SetUp leaves the pool without symbols, so it has to be filled before the first
    // get_temp_operand.
    for (int16_t i = 0; i < TEMP_OPERANDS; ++i) stacks.temp_operands[i] = temp_symbol(i);
    Symbol* t = get_temp_operand();
    Symbol* u = get_temp_operand();
    // The pool works last in, first out: u was taken after t, so t cannot go back yet.
    EXPECT_THROW(release_temp_operand(t), ScriptError);
    EXPECT_EQ(reported, "##line 0 : Temporary result released out of order\n \n");
    reset_intermediate();
    // One fewer than TEMP_OPERANDS can be in use; the next request is already an overflow.
    for (int i = 0; i < TEMP_OPERANDS - 1; ++i) get_temp_operand();
    EXPECT_THROW(get_temp_operand(), ScriptError);
    EXPECT_EQ(reported, "##line 0 : Intermediate operand stack overflow\n \n");
    (void)u;
}

TEST_F(StacksTest, TenthIntermediateArrayOverflows)
{
    float buffers[10][4] = {};
    float* slots[10];
    for (int i = 0; i < 10; ++i) slots[i] = buffers[i];
    set_intermediate_arrays(slots, 9);
    run.quote_count = 4;
    for (int i = 0; i < 9; ++i) {
        Symbol* a = get_temp_array();
        // Buffers are handed out from the top index down: the first is buffers[9], the ninth
        // buffers[1]. Slot 0 is never given out, which is why ten slots yield nine arrays.
        EXPECT_EQ(operand_elements(a), buffers[9 - i]);
        EXPECT_EQ(operand_length(a), 4);
    }
    EXPECT_THROW(get_temp_array(), ScriptError);
    EXPECT_EQ(reported, "##line 0 : Too many intermediate arrays needed\n \n");
    reset_intermediate();
    EXPECT_EQ(operand_elements(get_temp_array()), buffers[9]);
}

TEST_F(StacksTest, EleventhDeclaredArrayFails)
{
    // SetUp zeroed run, so the limit has to be set before the first request.
    run.declared_array_limit = 10;
    for (int i = 0; i < 10; ++i) EXPECT_NE(get_perm_array(), nullptr);
    EXPECT_THROW(get_perm_array(), ScriptError);
    EXPECT_EQ(reported, "##line 0 : Too many arrays declared\n \n");
}

TEST_F(StacksTest, IarrayIsZeroed)
{
    float* p = get_iarray(1000);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0.0f);
    free_iarray(p);
}

TEST_F(StacksTest, OperandAccessorsByKind)
{
    float elements[3] = {1.5f, 2.5f, -7.75f};
    Symbol* i = new_symbol("i", 1, TOKEN_ID);
    i->type = TYPE_INTEGER;
    i->value.i = -12;
    Symbol* r = new_symbol("r", 1, TOKEN_ID);
    r->type = TYPE_REAL;
    r->value.r = 3.9f;
    Symbol* s = new_symbol("s", 1, TOKEN_ID);
    s->type = TYPE_STRING;
    // Length 4 is three letters and the terminating null.
    s->value.ref = alloc_text("IBM", 4);
    Symbol* a = new_symbol("a", 1, TOKEN_ID);
    a->type = TYPE_REAL;
    // A length is what turns a real symbol into an array. Read as a single value it gives its last
    // element, here -7.75, and as an integer -7, cut toward zero.
    a->length = 3;
    a->value.ref = element_handle(elements);
    Symbol* u = new_symbol("u", 1, TOKEN_ID);

    struct Case { Symbol* x; OperandKind kind; float real; int16_t integer; const char* text; } cases[] = {
        {i, OperandKind::INTEGER, -12.0f, -12, ""},
        {r, OperandKind::REAL, 3.9f, 3, ""},
        {s, OperandKind::STRING, 0.0f, 0, "IBM"},
        {a, OperandKind::ARRAY, -7.75f, -7, ""},
        {u, OperandKind::NONE, 0.0f, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x->name());
        EXPECT_EQ(operand_kind(c.x), c.kind);
        EXPECT_FLOAT_EQ(operand_real(c.x), c.real);
        EXPECT_EQ(operand_int(c.x), c.integer);
        EXPECT_STREQ(operand_text(c.x), c.text);
    }
    EXPECT_EQ(operand_elements(a), elements);
    EXPECT_EQ(operand_elements(r), nullptr);
    // A value outside the 16-bit range gives INT16_MIN instead of wrapping, which would make 40000
    // into -25536.
    EXPECT_EQ(real_to_int(40000.0f), INT16_MIN);
    EXPECT_EQ(real_to_int(-3.99f), -3);
}

}  // namespace
