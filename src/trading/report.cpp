// The sorted report table: layout fixed by the first row, storage taken once
// per run, a stable sort by one column.
#include "trading/report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "machine/errors.h"
#include "machine/machine.h"
#include "pmachine/stacks.h"
#include "pml/tickers.h"

// Collects rows of script values during a run and puts them into printing order by one chosen
// column. Values arrive from the operand stack through sortout or directly through sort_add_row,
// which checks them and copies them into one flat block of slots. The first row accepted fixes the
// column count, the kinds and the capacity for the rows after it. Sorting permutes the row numbers
// in order and leaves the stored rows where they are, so a row number stays good until sort_reset
// clears the shared table and lets the next row choose a new layout.
SortReport sort_report;

namespace {

SortReport& table = sort_report;

bool numeric(SortKind kind)
{
    return kind == SortKind::INTEGER || kind == SortKind::REAL;
}

[[noreturn]] void report_error(const char* format, int a, int b = 0)
{
    char text[72];
    std::snprintf(text, sizeof text, format, a, b);
    script_error(text);
}

int32_t to_integer(float value)
{
    // Truncation toward zero, saturated where a 32-bit integer ends.
    if (!(value == value)) return 0;
    // As a float this constant is 2147483648, so the test catches 2^31 itself; the largest float
    // below it, 2147483520, still converts exactly. Casting a value out of range would be
    // undefined.
    if (value >= 2147483647.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Integer and real may stand in for each other, a string may not: after a first row of (integer,
// string), (real, string) passes and (string, string) stops at value 1. store depends on this when
// it picks a union member.
void check_layout(const SortValue* values, int16_t n)
{
    if (n != table.column_count)
        report_error("sortout : %d values, the first row had %d", n, table.column_count);
    for (int16_t i = 0; i < n; ++i) {
        SortKind kind = values[i].kind;
        if (numeric(kind) != numeric(table.kinds[i]))
            report_error(numeric(kind) ? "sortout : value %d is a number, the first row had a string"
                                       : "sortout : value %d is a string, the first row had a number",
                         i + 1);
    }
}

// Runs for the first accepted row. With 3 columns and no ticker list the block is (1275 + 1) * 3 =
// 3828 slots, and it is not resized until the table is reset.
void take_storage(const SortValue* values, int16_t n)
{
    table.column_count = n;
    for (int16_t i = 0; i < n; ++i) table.kinds[i] = values[i].kind;
    int16_t entries = ticker_count();
    table.row_capacity = entries > 0 ? entries : SORT_DEFAULT_ROWS;
    table.row_count = 0;
    // Computed wide: capacity + 1 rows of up to 40 slots.
    size_t slots = (static_cast<size_t>(table.row_capacity) + 1) * static_cast<size_t>(n);
    table.storage.assign(slots, SortSlot{.integer = 0});
    table.order.clear();
    table.order.reserve(static_cast<size_t>(table.row_capacity) + 1);
    table.allocated = true;
}

// A null text is stored as an empty one. Every copy is a heap block of its own, so the pointers in
// the slots stay good when texts grows and moves its owners.
char* copy_text(const char* text)
{
    if (!text) text = "";
    size_t length = std::strlen(text);
    table.texts.push_back(std::make_unique<char[]>(length + 1));
    std::memcpy(table.texts.back().get(), text, length + 1);
    return table.texts.back().get();
}

// Fills a slot of the column's kind from a value of a kind that fits it.
void store(SortSlot& slot, SortKind column, const SortValue& value)
{
    // The column's kind, not the value's, decides which member is written, because compare and the
    // printing read that member back. A 3.9 put into an integer column becomes 3.
    switch (column) {
    case SortKind::INTEGER:
        slot.integer = value.kind == SortKind::REAL ? to_integer(value.real) : value.integer;
        break;
    case SortKind::REAL:
        slot.real = value.kind == SortKind::INTEGER ? static_cast<float>(value.integer) : value.real;
        break;
    case SortKind::STRING:
        slot.text = copy_text(value.text);
        break;
    case SortKind::NONE:
        break;
    }
}

// -1 when row a comes before row b, 1 when after, 0 when they are equal.
// Compared with < and >: a difference of two values could overflow.
int compare(int16_t a, int16_t b)
{
    // a and b are storage row numbers taken from order, not positions within it.
    const SortSlot& x = sort_row(a)[table.sort_column];
    const SortSlot& y = sort_row(b)[table.sort_column];
    int order = 0;
    switch (table.kinds[table.sort_column]) {
    case SortKind::INTEGER:
        order = x.integer < y.integer ? -1 : x.integer > y.integer ? 1 : 0;
        break;
    case SortKind::REAL:
        order = x.real < y.real ? -1 : x.real > y.real ? 1 : 0;
        break;
    case SortKind::STRING: {
        int c = std::strcmp(x.text, y.text);
        order = c < 0 ? -1 : c > 0 ? 1 : 0;
        break;
    }
    case SortKind::NONE:
        break;
    }
    // Equal rows stay 0 after the negation, so the stable sort keeps their present order in both
    // directions. Sorting by column 2 and then by column 1 leaves ties in column 1 ordered by
    // column 2.
    return table.sort_direction == 'd' ? -order : order;
}

}  // namespace

void sort_add_row(const SortValue* values, int16_t n)
{
    if (n > SORT_MAX_COLUMNS) script_error("Too many parameters for function SORTOUT\n");
    if (n < 1) script_error("sortout : no values to store");
    for (int16_t i = 0; i < n; ++i)
        if (values[i].kind == SortKind::NONE) script_error("Cannot sort on type given");

    // Comes after the checks on count and kind, so a refused first row does not fix the layout.
    if (!table.allocated) take_storage(values, n);
    check_layout(values, n);

    // The extra row in storage is used: with capacity 1275, rows 0 to 1275 are kept and the 1277th
    // is reported and dropped while the script runs on.
    if (table.row_count > table.row_capacity) {
        print_run("sortout : too many tickers %d", table.row_count);
        return;
    }
    int16_t row = table.row_count++;
    SortSlot* slots = sort_row(row);
    for (int16_t i = 0; i < n; ++i) store(slots[i], table.kinds[i], values[i]);
    // A row added after a sorton goes to the end of the printing order until the next sorton.
    table.order.push_back(row);
}

float sortout(int16_t n)
{
    // Has to come before the loop, since values has room for SORT_MAX_COLUMNS entries.
    if (n > SORT_MAX_COLUMNS) script_error("Too many parameters for function SORTOUT\n");
    SortValue values[SORT_MAX_COLUMNS];
    // The last argument comes off the stack first.
    for (int16_t i = static_cast<int16_t>(n - 1); i >= 0; --i) {
        const Symbol* x = pop_operand();
        SortValue& value = values[i];
        switch (operand_kind(x)) {
        case OperandKind::INTEGER:
            value.kind = SortKind::INTEGER;
            value.integer = operand_int(x);
            break;
        case OperandKind::REAL:
        case OperandKind::ARRAY:
            value.kind = SortKind::REAL;
            value.real = operand_real(x);
            break;
        case OperandKind::STRING:
            value.kind = SortKind::STRING;
            // Just a pointer for now; store makes the table's own copy before sortout returns.
            value.text = operand_text(x);
            break;
        case OperandKind::NONE:
            value.kind = SortKind::NONE;
            break;
        }
    }
    sort_add_row(values, n);
    return 0;
}

// column counts from 1 and direction is a character code, a or d in either case. Returns the
// number of rows sorted.
float sorton(int16_t column, int16_t direction)
{
    if (direction >= 'A' && direction <= 'Z') direction = static_cast<int16_t>(direction - 'A' + 'a');
    if (direction != 'a' && direction != 'd') script_error("sorton: Incorrect direction");
    // Before the first row column_count is 0, so the upper bound is tested only when rows exist.
    if (column < 1 || (table.row_count > 0 && column > table.column_count))
        script_error("sorton : Incorrect column number");
    // An empty table has nothing to order, whatever the column.
    if (table.row_count == 0) return 0;

    table.sort_column = static_cast<int16_t>(column - 1);
    table.sort_direction = static_cast<char>(direction);
    std::stable_sort(table.order.begin(), table.order.end(),
                     [](int16_t a, int16_t b) { return compare(a, b) < 0; });
    return table.row_count;
}

void sort_reset()
{
    table = SortReport{};   // the text copies go with it
}

// With 5 columns, row 2 begins at slot 10. The row is not checked, and the pointer is good until
// sort_reset.
SortSlot* sort_row(int16_t row)
{
    return &table.storage[static_cast<size_t>(row) * static_cast<size_t>(table.column_count)];
}

int16_t sort_row_count()
{
    return table.row_count;
}

int16_t sort_column_count()
{
    return table.column_count;
}
