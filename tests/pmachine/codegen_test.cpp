// Script -> the instructions the compiler emits, as a listing of operator
// names and operands.
#include <gtest/gtest.h>

#include <string>

#include "pmachine/pcode.h"
#include "pmachine/tokens.h"
#include "script_fixture.h"

namespace {

// String constants are numbered program-wide: shown without their number.
std::string operand(const Symbol* x)
{
    std::string name = x->name();
    return " " + (name.rfind("_str", 0) == 0 ? std::string("_str") : name);
}

std::string listing()
{
    std::string text;
    for (int16_t i = 0; i < pcode.count; ++i) {
        const Instruction& in = pcode.code[i];
        if (!text.empty()) text += " | ";
        text += operator_name(in.op);
        if (in.op == JIF || in.op == JUMP) {
            text += " L" + std::to_string(in.number);
            continue;
        }
        if (in.first) text += operand(in.first);
        if (in.second) text += operand(in.second);
        if (in.op == CALL) text += " " + std::to_string(in.number);
    }
    return text;
}

TEST(CodeGeneration, Listings)
{
    struct Case {
        std::string script;
        std::string code;
    } cases[] = {
        {"", ""},
        {"begin x := 1; y := 2; end",
         "ENTERBLOCK | PUSH 1 | ASSIGN x | PUSH 2 | ASSIGN y | LEAVEBLOCK"},
        // A call as a statement: the result slot, the arguments, the call, then POP.
        {"mov(c, 10, 'e');", "PUSH _tmp0039 | PUSH c | PUSH 10 | PUSH _str | CALL mov 3 | POP"},
        // Commas between arguments are optional.
        {"write(x y)", "PUSH _tmp0039 | PUSH x | PUSH y | CALL write 2 | POP"},
        // Condition, JIF, result slot, CALL pt_buy 0, POP; the label lands after the POP.
        {"buy when c > h[-1];",
         "PUSH c | PUSH -1 | INDEX _tmp0039 h | ASSIGN _tmp0037 | ASSIGN _tmp0038 | > _tmp0038 _tmp0037 | "
         "PUSH _tmp0038 | JIF L1 | PUSH _tmp0037 | CALL pt_buy 0 | POP"},
        {"if x > 1 then y := 1; else y := 2;",
         "PUSH x | PUSH 1 | ASSIGN _tmp0038 | ASSIGN _tmp0039 | > _tmp0039 _tmp0038 | PUSH _tmp0039 | JIF L1 | "
         "PUSH 1 | ASSIGN y | JUMP L2 | PUSH 2 | ASSIGN y"},
        {"plot x := 1;", "PUSH plot_phase | JIF L1 | PUSH 1 | ASSIGN x | JUMP L0"},
        {"x := -y;", "PUSH y | ASSIGN _tmp0039 | PUSH _tmp0039 | NEG | ASSIGN x"},
        {"a : array; a[1] := 2;", "ARRAY a | PUSH 1 | PUSH 2 | STORE a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptRunner runner;
        ASSERT_EQ(runner.compile(c.script), 0) << runner.report();
        EXPECT_EQ(listing(), c.code);
    }
}

}  // namespace
