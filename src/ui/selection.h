// The selection builder: a form of up to seven formulas (each with a column
// title) and six conditions, turned into a script that calls sortout; the
// script is run over a ticker list and the rows it reported are sorted,
// paged through and printed to a .LST file.  A .SEL file is that script.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/errors.h"

constexpr int SEL_FORMULAS = 7;
constexpr int SEL_CONDITIONS = 6;
constexpr int SEL_TEXT_WIDTH = 43;    // formula and condition fields
constexpr int SEL_TITLE_WIDTH = 8;    // column title fields
constexpr int SEL_COLUMNS = 1 + SEL_FORMULAS;
constexpr int HEADING_LINES = 4;      // up to three title lines and the dash line
constexpr int HEADING_WIDTH = 76;
constexpr int RESULTS_INNER_ROWS = 21;
constexpr const char* RUN_SCRIPT = "_RUNSEL.KEL";

struct Selection {
    // The form's 20 buffers.
    char formula[SEL_FORMULAS][SEL_TEXT_WIDTH + 1] = {};
    char title[SEL_FORMULAS][SEL_TITLE_WIDTH + 1] = {};
    char condition[SEL_CONDITIONS][SEL_TEXT_WIDTH + 1] = {};

    std::string name;              // the .SEL file being edited
    std::vector<std::string> loaded_texts;   // the form's texts when the file was opened, trimmed
    bool run_request = false;      // F4 ended the form
    std::string ticker_list;       // the list of the last run

    // What each line of the last generated script holds, for its reports:
    // the field it came from and where the field's text starts.
    std::vector<std::pair<std::string, int16_t>> script_lines;

    // The report layout of the last generated script.
    std::vector<std::string> column_titles;
    int16_t column_count = 0;
    alignas(float) char row_format[64] = {};

    // The results screen.
    std::vector<std::string> rows;          // captured report lines, each ends with "\n"
    std::string heading[HEADING_LINES];     // title lines and the dash line
    int title_lines = 1;                    // L: 1 to 3
    int first_row = 3;                      // window row of the first data row
    int page_size = 18;
    int top = 0;                            // first row shown
    int bar = 0;                            // the row under the bar: Enter charts it
    int16_t sort_column = 1;
    char direction = 'a';
    int results_window = 0;
};
extern Selection selection;

// The builder: 0, or -2 when a fatal error abandoned it.
int edit_selection(const char* file_name);
void clear_selection();
// Fills the buffers from a .SEL file (left empty when it cannot be opened).
// Raises "Invalid SEL file" for a line whose number is missing.
void load_selection(const char* file_name);
// Writes the generated script (through a new file renamed over the old one)
// and prepares the report layout.  0, or -1 with *error set; nothing is
// written then.
int write_selection_script(const char* file_name, std::string* error);
void run_selection();
void browse_results(int16_t column);
void print_results();

// The generated script for the buffers as they stand (trimming them) and
// the report layout that goes with it.
std::string selection_script_text();

// The name of line `line` of the last generated script in the reports of
// its errors and warnings ("F4", "C2"), and where the field's text starts
// in it; false for a line it does not have.  error_state.name_line while
// a selection runs.
bool selection_line_name(int16_t line, LineName* name);

// The heading for the column titles: title lines, the dash line, L, the
// first data row and the page size of a window `inner_rows` high.
void make_heading(int inner_rows);

// The first row shown after a key, for `rows` rows and pages of `page`.
int page_down(int top, int rows, int page);
int page_up(int top, int page);
int page_end(int rows, int page);

// Writes the non-blank heading lines and the captured rows to `path`
// opened with `mode` ("w" or "a").  0, or -1 with *error set.
int write_results(const char* path, const char* mode, std::string* error);
