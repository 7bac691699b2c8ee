// The formula builder's catalogue and the text it builds from answers.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/formula.h"

namespace {

const FormulaEntry& entry(const char* name)
{
    for (const FormulaEntry& e : formula_table)
        if (strcmp(e.name, name) == 0)
            return e;
    ADD_FAILURE() << "no entry " << name;
    return formula_table[0];
}

TEST(FormulaTable, OrderAndShapeOfTheCatalogue)
{
    EXPECT_STREQ(formula_table[0].name, "AD");
    EXPECT_STREQ(formula_table[5].name, "C");
    EXPECT_STREQ(formula_table[24].name, "MOV");
    EXPECT_STREQ(formula_table[44].name, "WRITELN");
    int price_arrays = 0;
    for (const FormulaEntry& e : formula_table) {
        SCOPED_TRACE(e.name);
        if (e.kind == FormulaKind::PRICE_ARRAY) {
            price_arrays++;
            ASSERT_EQ(e.params, 1);
            EXPECT_EQ(e.param[0]->format, std::string("9999"));
        }
        for (int i = 0; i < e.params; i++)
            ASSERT_NE(e.param[i], nullptr);
    }
    EXPECT_EQ(price_arrays, 5);   // C H L O V
    EXPECT_EQ(entry("NEG").params, 1);
    EXPECT_EQ(entry("NEG").param[0]->kind, AnswerKind::NAME);
}

TEST(FormulaTable, ListLinesCutLongNames)
{
    EXPECT_EQ(formula_list_line(entry("CORRCOEF")), "CORRCOE - CORRELATION COEFFICIENT");
    EXPECT_EQ(formula_list_line(entry("MACDTRIGGER")), "MACDTRI - VALUE OF MACD TRIG");
    EXPECT_EQ(formula_list_line(entry("AD")), "AD - ACCUMULATION/DISTRIBUTION");
}

TEST(FormulaText, ResultRules)
{
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        const char* expected;
    };
    const Case cases[] = {
        {"AD", {}, "AD()"},
        {"CORRCOEF", {}, "CORRCOEF()"},
        {"C", {"-1  "}, "C[-1]"},
        {"MOV", {"C              ", "10  ", "E"}, "MOV(C,10,'E')"},
        {"MOV", {"C", "  10", "s"}, "MOV(C,10,'S')"},
        {"MOV", {"", "10", "e"}, "MOV(,10,'E')"},
        {"ROC", {"C", "5", "%"}, "ROC(C,5,'%')"},
        {"LINREG", {"CLOSE_ARRAY", "-10", "0"}, "LINREG(CLOSE_ARRAY,-10,0)"},
        {"DIVBY", {"H", "2.5"}, "DIVBY(H,2.5)"},
        {"NEG", {"C"}, "NEG(C)"},
        {"V", {""}, "V[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(formula_text(entry(c.name), c.answers), c.expected);
    }
}

TEST(FormulaText, LongestAnswersFitTheLimit)
{
    for (const FormulaEntry& e : formula_table) {
        SCOPED_TRACE(e.name);
        std::vector<std::string> answers;
        for (int i = 0; i < e.params; i++)
            answers.push_back(std::string(strlen(e.param[i]->format), '9'));
        EXPECT_LE(formula_text(e, answers).size(), size_t(FORMULA_TEXT_MAX));
    }
}

TEST(FormulaList, PlacedAwayFromTheCursor)
{
    EXPECT_EQ(formula_list_top(3), 12);
    EXPECT_EQ(formula_list_top(11), 12);
    EXPECT_EQ(formula_list_top(12), 3);
    EXPECT_EQ(formula_list_top(22), 3);
}

}  // namespace
