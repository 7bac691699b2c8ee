// The sorted report: one row of values per security, collected by sortout
// during a run, ordered by sorton and printed by sortprint.  The table
// outlives the run that filled it until the next run's sort_reset.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

constexpr int16_t SORT_MAX_COLUMNS = 40;
constexpr int16_t SORT_DEFAULT_ROWS = 1275;   // row capacity without a ticker list

enum class SortKind : int16_t { NONE, INTEGER, REAL, STRING };

// One argument of sortout as it comes off the operand stack.
struct SortValue {
    SortKind kind = SortKind::NONE;   // NONE: a kind the report cannot hold
    int32_t integer = 0;
    float real = 0;                   // an array's last element
    const char* text = nullptr;
};

// One 4-byte value of the script, or a text of the table's own (in texts).
union SortSlot {
    int32_t integer;
    float real;
    char* text;
};

struct SortReport {
    std::vector<SortSlot> storage;          // (row capacity + 1) rows, taken at the first row
    std::vector<int16_t> order;             // stored rows in printing order
    std::vector<std::unique_ptr<char[]>> texts;   // the copies the string slots point to
    bool allocated = false;
    int16_t column_count = 0;
    SortKind kinds[SORT_MAX_COLUMNS] = {};
    int16_t row_capacity = 0;
    int16_t row_count = 0;
    int16_t sort_column = 0;
    char sort_direction = 'a';
};
extern SortReport sort_report;

// The built-ins.
float sortout(int16_t n);                   // pops its n arguments
float sorton(int16_t column, int16_t direction);
float sortprint(float* format);             // the format's text

// Appends one row (sortout without the operand stack).
void sort_add_row(const SortValue* values, int16_t n);

// The slots of a stored row (row < row count, in storage order).
SortSlot* sort_row(int16_t row);

void sort_reset();
int16_t sort_row_count();
int16_t sort_column_count();
