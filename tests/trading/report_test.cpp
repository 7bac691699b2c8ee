// The sorted report through its internal row entry, sorton and sortprint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstdio>
#include <cstring>

#include "machine/errors.h"
#include "pmachine/stacks.h"
#include "pmachine/symtab.h"
#include "pml/tickers.h"
#include "shell/run.h"
#include "trading/report.h"
#include "trading/trading_fixture.h"

namespace {

// These helpers fill the one field that matches the kind and leave the others at zero or null. The
// string is passed as a bare pointer, so it must stay alive during the call that uses it.
SortValue text(const char* s) { return {SortKind::STRING, 0, 0, s}; }
SortValue real(float r) { return {SortKind::REAL, 0, r, nullptr}; }
SortValue integer(int32_t i) { return {SortKind::INTEGER, i, 0, nullptr}; }

class ReportTest : public TradingTest {
protected:
    // The value count goes along with the data, so tests can hand in rows of the wrong length and
    // check how they are refused.
    void add(std::vector<SortValue> values)
    {
        sort_add_row(values.data(), static_cast<int16_t>(values.size()));
    }
    void print(const char* format)
    {
        printed.clear();
        // sortprint declares its format as float*, so the text pointer has to be cast. The tests
        // pass literals, which means the format must not be written to.
        sortprint(reinterpret_cast<float*>(const_cast<char*>(format)));
    }
    // Runs f, which must end with a fatal error, and returns its report.
    template <typename F>
    std::string fatal(F f)
    {
        reported.clear();
        // EXPECT_THROW records a failure but carries on, so the caller still gets the report to
        // compare.
        EXPECT_THROW(f(), ScriptError);
        return reported;
    }
};

TEST_F(ReportTest, SortsEitherWayAndPrintsEveryRow)
{
    add({text("AAA     "), real(41.5f), integer(3)});
    add({text("BBB     "), real(72.25f), integer(-7)});
    add({text("CCC     "), real(18), integer(12)});
    EXPECT_EQ(sort_row_count(), 3);
    EXPECT_EQ(sort_column_count(), 3);
    EXPECT_EQ(printed, "");   // collecting prints nothing

    // Columns count from 1. The cases share one table, so each sort starts from the order the one
    // before it left. The direction is accepted in upper case too.
    struct { int16_t column; char direction; const char* rows; } cases[] = {
        {2, 'd', "BBB         72.25 -7\nAAA         41.50 3\nCCC         18.00 12\n"},
        {2, 'A', "CCC         18.00 12\nAAA         41.50 3\nBBB         72.25 -7\n"},
        {3, 'a', "BBB         72.25 -7\nAAA         41.50 3\nCCC         18.00 12\n"},
        {1, 'd', "CCC         18.00 12\nBBB         72.25 -7\nAAA         41.50 3\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << c.direction);
        EXPECT_EQ(sorton(c.column, c.direction), 3);
        print("%s %8.2f %ld\n");
        EXPECT_EQ(printed, c.rows);
    }
}

TEST_F(ReportTest, SortIsStableAndComparesWithoutSubtracting)
{
    // Differences of these integers overflow 32 bits.
    add({integer(2000000000), text("a")});
    // 2000000000 minus this value is 4000000000, over the 32-bit limit of 2147483647. A comparison
    // by subtraction would get the wrong sign and misplace the row.
    add({integer(-2000000000), text("b")});
    add({integer(5), text("c")});
    add({integer(5), text("d")});
    add({integer(-2000000000), text("e")});
    sorton(1, 'd');
    print("%.0d%s");
    // Equal keys keep the order in which they were added, here c before d and b before e. The
    // ascending result below keeps the same pairs, so it is not simply this one reversed.
    EXPECT_EQ(printed, "2000000000a5c5d-2000000000b-2000000000e");
    sorton(1, 'a');
    print("%.0d%s");
    EXPECT_EQ(printed, "-2000000000b-2000000000e5c5d2000000000a");
}

TEST_F(ReportTest, NumbersTakeTheColumnsKind)
{
    add({integer(1), real(2.5f)});
    // The first row fixed column 1 as integer and column 2 as real. So -7.9 is cut toward zero to
    // -7, and 4 prints as 4.0.
    add({real(-7.9f), integer(4)});   // integer and real are one numeric kind
    print("%d %.1f|");
    EXPECT_EQ(printed, "1 2.5|-7 4.0|");
}

TEST_F(ReportTest, LayoutMismatchesAreFatal)
{
    add({text("AAA"), real(1)});
    error_state.line = 9;
    EXPECT_EQ(fatal([&] { add({text("BBB")}); }), "##line 9 : sortout : 1 values, the first row had 2 \n");
    EXPECT_EQ(fatal([&] { add({text("BBB"), real(1), real(2)}); }),
              "##line 9 : sortout : 3 values, the first row had 2 \n");
    EXPECT_EQ(fatal([&] { add({real(1), real(1)}); }),
              "##line 9 : sortout : value 1 is a number, the first row had a string \n");
    EXPECT_EQ(fatal([&] { add({text("BBB"), text("1")}); }),
              "##line 9 : sortout : value 2 is a string, the first row had a number \n");
    EXPECT_EQ(fatal([&] { add({text("BBB"), SortValue{}}); }), "##line 9 : Cannot sort on type given \n");
    // None of the refused rows was stored, not even in part.
    EXPECT_EQ(sort_row_count(), 1);

    // The limit on the number of values is checked ahead of the layout; otherwise the report would
    // say that the first row had 2.
    std::vector<SortValue> many(41, real(1));
    EXPECT_EQ(fatal([&] { add(many); }), "##line 9 : Too many parameters for function SORTOUT\n \n");
}

TEST_F(ReportTest, CapacityComesFromTheTickerList)
{
    std::string list = testing::TempDir() + "report_capacity.tck";
    // The table holds one row more than the list has symbols: two symbols allow 3 rows. The blank
    // line in the last case is not counted as a symbol, so that list allows 2.
    struct { const char* symbols; int16_t stored; } cases[] = {
        {"AAA\nBBB\n", 3}, {"", 1276}, {"AAA\n\n", 2}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.symbols);
        FILE* f = std::fopen(list.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(c.symbols, f);
        std::fclose(f);
        load_ticker_list(*c.symbols ? list.c_str() : "");
        sort_reset();
        printed.clear();
        for (int i = 0; i < c.stored; ++i) add({integer(i)});
        EXPECT_EQ(printed, "");
        EXPECT_EQ(sort_row_count(), c.stored);
        add({integer(-1)});
        // A full table is not a fatal error. The message goes to the printer, the extra row is
        // dropped and the script could go on.
        EXPECT_EQ(printed, "sortout : too many tickers " + std::to_string(c.stored));
        EXPECT_EQ(sort_row_count(), c.stored);
    }
    load_ticker_list("");
    std::remove(list.c_str());
}

TEST_F(ReportTest, SortonChecksDirectionAndColumn)
{
    // An empty table sorts to 0 rows, whatever column it is asked for.
    EXPECT_EQ(sorton(1, 'a'), 0);
    EXPECT_EQ(sorton(3, 'd'), 0);
    add({text("AAA"), real(1)});
    error_state.line = 2;
    // Each case has one bad argument and one good one, so it reaches a single check. The two
    // messages differ in the blank before the colon, and the comparison is exact.
    struct { int16_t column; char direction; const char* report; } cases[] = {
        {0, 'a', "##line 2 : sorton : Incorrect column number \n"},
        {3, 'a', "##line 2 : sorton : Incorrect column number \n"},
        {-1, 'd', "##line 2 : sorton : Incorrect column number \n"},
        {1, 'x', "##line 2 : sorton: Incorrect direction \n"},
        {1, 0, "##line 2 : sorton: Incorrect direction \n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << c.direction);
        EXPECT_EQ(fatal([&] { sorton(c.column, c.direction); }), c.report);
    }
}

TEST_F(ReportTest, ResetEmptiesTheTableAndFreesItsTexts)
{
    add({text("AAA"), integer(1)});
    sort_reset();
    EXPECT_EQ(sort_row_count(), 0);
    EXPECT_EQ(sort_column_count(), 0);
    // With no columns left, the two conversions are not reported as too many; the call just prints
    // nothing.
    print("%s %d\n");
    EXPECT_EQ(printed, "");
    // Column 1 held a string before, so this number would be fatal if the reset had kept the old
    // layout.
    add({real(3)});   // a new layout after the reset
    EXPECT_EQ(sort_column_count(), 1);
}

TEST_F(ReportTest, FormatsAreCheckedAgainstTheColumns)
{
    add({text("AAA"), real(1.5f), integer(-1)});
    error_state.line = 5;
    // One conversion must stand for one column. %n prints no value and '*' would take an extra
    // argument, so both break that match. The last precision is too big for a 32-bit int and must
    // still be reported as over 139.
    struct { const char* format; const char* report; } cases[] = {
        {"%s %f %n", "sortprint : %n (conversion 3) is not allowed"},
        {"%s %s %d", "sortprint : conversion 2 does not fit a real column"},
        {"%d %f %d", "sortprint : conversion 1 does not fit a string column"},
        {"%s %f %f", "sortprint : conversion 3 does not fit an integer column"},
        {"%s %f %d %d", "sortprint : more conversions than the 3 columns"},
        {"%s %f", "sortprint : fewer conversions than the 3 columns"},
        {"%s %*f %d", "sortprint : '*' in conversion 2 is not allowed"},
        {"%s %.*f %d", "sortprint : '*' in conversion 2 is not allowed"},
        {"%s %f %", "sortprint : conversion 3 is not finished"},
        {"%s %f %q", "sortprint : unknown conversion 'q'"},
        {"%s %f %p", "sortprint : unknown conversion 'p'"},
        {"%ls %f %d", "sortprint : bad length modifier in conversion 1"},
        {"%s %hf %d", "sortprint : bad length modifier in conversion 2"},
        {"%0s %f %d", "sortprint : flag not allowed in conversion 1"},
        {"%s %f %#d", "sortprint : flag not allowed in conversion 3"},
        {"%s %200f %d", "sortprint : width or precision over 139"},
        {"%s %.99999999999f %d", "sortprint : width or precision over 139"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(fatal([&] { print(c.format); }), std::string("##line 5 : ") + c.report + " \n");
        // The format is checked before output starts, so a bad one leaves no half-printed row.
        EXPECT_EQ(printed, "");
    }
}

TEST_F(ReportTest, ConversionsFormatLikeTheirCTwins)
{
    add({integer(-1), real(-3.14159f), text("XY"), integer(300)});
    // Length modifiers act on the stored value as in C. -1 prints as 4294967295 with %u, as 255
    // with %hhu and as a 64-bit number with %lu. 300 is 12c in hex, and %hhd keeps its low byte,
    // 300 - 256 = 44.
    struct { const char* format; const char* line; } cases[] = {
        {"%d|%f|%s|%d", "-1|-3.141590|XY|300"},
        {"%5i|%8.2f|%-4s|%04x", "   -1|   -3.14|XY  |012c"},
        {"%u|%e|%.1s|%o", "4294967295|-3.141590e+00|X|454"},
        {"%hhu|%+.3g|%3s|%hhd", "255|-3.14| XY|44"},
        {"%lu|%lf|%s|%#X", "18446744073709551615|-3.141590|XY|0X12C"},
        {"%hd|%Lf|%s|%lld%%", "-1|-3.141590|XY|300%"},
        {"100%% %ld %G %s %zu", "100% -1 -3.14159 XY 300"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.format);
        print(c.format);
        EXPECT_EQ(printed, c.line);
    }
}

TEST_F(ReportTest, LongLinesAreCutAndKeepTheirLineFeed)
{
    add({text("AAA")});
    std::string literal(200, 'x');
    print((literal + "%s\n").c_str());
    // A line holds at most 139 characters. The cut makes room for the line feed, so 138 letters
    // and the line feed remain; without one, as below, the text itself fills all 139.
    EXPECT_EQ(printed, std::string(138, 'x') + "\n");
    print(("%s" + literal).c_str());
    EXPECT_EQ(printed, "AAA" + std::string(136, 'x'));
    // A percent sign produced by a value is printed as it is.
    sort_reset();
    add({text("50%s%n")});
    print("%s\n");
    EXPECT_EQ(printed, "50%s%n\n");
}

}  // namespace

// sortout takes its arguments off the operand stack.
class SortoutTest : public ReportTest {
protected:
    // The base fixture is set up first and torn down last. The stacks are global, so they are
    // cleared here to keep operands of an earlier test from being popped.
    void SetUp() override
    {
        ReportTest::SetUp();
        InitSymbol(9000);
        stacks = Stacks{};
    }
    void TearDown() override
    {
        free_symbol_table();
        ReportTest::TearDown();
    }
    // Pushes a new temporary of length 1 and returns it. Callers fill in the value after the push,
    // which works because the stack refers to this same symbol.
    Symbol* operand(int16_t type)
    {
        Symbol* x = temp_symbol(next_++);
        x->type = type;
        x->length = 1;
        push_operand(x);
        return x;
    }
    void push_integer(int16_t i) { operand(TYPE_INTEGER)->value.i = i; }
    void push_real(float r) { operand(TYPE_REAL)->value.r = r; }
    void push_text(const char* s)
    {
        // The length includes the terminating zero.
        operand(TYPE_STRING)->value.ref = alloc_text(s, static_cast<uint32_t>(std::strlen(s) + 1));
    }
    // The operand refers to the caller's elements through a handle, so the array must outlive the
    // sortout call.
    void push_array(float* elements, int16_t length)
    {
        Symbol* x = operand(TYPE_REAL);
        x->value.ref = element_handle(elements);
        x->length = length;
    }
    int16_t next_ = 1;
};

TEST_F(SortoutTest, PopsItsArgumentsInSourceOrder)
{
    float closes[] = {1, 2, 61.25f};
    push_text("ABC     ");
    push_array(closes, 3);   // an array gives its last element
    push_integer(-4);
    push_real(2.5f);
    // The last argument pushed is popped first, yet the columns must come out in the order of the
    // call. The array gives 61.25, its third element, and the empty stack shows that all four
    // operands were taken.
    EXPECT_EQ(sortout(4), 0);
    EXPECT_EQ(stacks.depth, 0);
    EXPECT_EQ(sort_column_count(), 4);
    print("%s|%.2f|%d|%.1f\n");
    EXPECT_EQ(printed, "ABC     |61.25|-4|2.5\n");
}

TEST_F(SortoutTest, RefusesUntypedValuesAndTooManyArguments)
{
    push_text("ABC");
    operand(TYPE_UNTYPED);
    EXPECT_EQ(fatal([&] { sortout(2); }), "##line 0 : Cannot sort on type given \n");
    // The failed call may have left operands behind, so the stack starts afresh before the next
    // case.
    stacks = Stacks{};
    for (int i = 0; i < 41; ++i) push_integer(1);
    EXPECT_EQ(fatal([&] { sortout(41); }), "##line 0 : Too many parameters for function SORTOUT\n \n");
    EXPECT_EQ(sort_row_count(), 0);
}
