// The selection builder's data: the form buffers, reading a .SEL file back
// into them, the generated script and its report layout, the results
// heading, paging and the .LST file.
#include "ui/selection.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "machine/errors.h"
#include "shell/run.h"
#include "shell/startup.h"
#include "toolkit/files.h"
#include "toolkit/help.h"
#include "toolkit/input.h"
#include "toolkit/keyboard.h"
#include "toolkit/keycodes.h"
#include "toolkit/msgbox.h"
#include "toolkit/screen.h"
#include "trading/report.h"
#include "ui/chart.h"
#include "ui/editor.h"
#include "ui/formula.h"
#include "ui/mainmenu.h"
#include "ui/screens.h"

// Lets the user build a ticker selection in a form, turns it into a script, runs it and browses
// the sorted result. The form edits the text buffers of this one object directly; loading fills
// them and selection_script_text reads them. Generating the script also sets the column titles,
// row format and line names, so it must precede make_heading, which in turn sets the page size
// that browse_results needs. Report rows reach the browser through the run's printer, which is
// swapped for one that stores them. Saving and running use the same generator but write to
// different files.
Selection selection;

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool blank_text(const char* text)
{
    for (; *text; ++text)
        if (!is_blank(*text)) return false;
    return true;
}

// Removes leading and trailing blanks in place.
void trim(char* text)
{
    size_t start = 0;
    while (is_blank(text[start])) ++start;
    size_t end = std::strlen(text);
    while (end > start && is_blank(text[end - 1])) --end;
    // Source and target overlap, which memmove allows. For "  ab " start is 2 and end is 4, so two
    // characters move to the front; an all-blank text gives length 0.
    std::memmove(text, text + start, end - start);
    text[end - start] = '\0';
}

// Copies at most `width` characters of `text` into a field of width + 1.
void set_field(char* field, size_t width, const std::string& text)
{
    size_t n = std::min(width, text.size());
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Formats into at most 255 characters, the length of a run's message.
std::string format_args(const char* pattern, va_list args)
{
    char text[256];
    std::vsnprintf(text, sizeof text, pattern, args);
    return text;
}

// The attribute lets the compiler check the arguments against the pattern. It stands on a separate
// declaration because GCC does not accept it in this place on a definition.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    std::string text = format_args(pattern, args);
    va_end(args);
    return text;
}

// Reads at most 78 characters of a line (a longer line comes in pieces).
// *ended tells whether the piece ended its line.
bool read_piece(FILE* file, std::string& piece, bool* ended)
{
    piece.clear();
    *ended = false;
    int c;
    // The size is tested before getc, so the character after a full piece stays in the file for
    // the next call.
    while (piece.size() < 78 && (c = std::getc(file)) != EOF) {
        piece += static_cast<char>(c);
        if (c == '\n') {
            *ended = true;
            break;
        }
    }
    return !piece.empty();
}

// One line of a .SEL file: "F1 = text", "C1 = text" or "{01=title   ...".
void take_line(std::string line, int16_t line_number)
{
    line.resize(std::strlen(line.c_str()));   // a NUL byte ends the text
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Both forms have "=" as the fourth character. That also skips the other lines the generator
    // writes, such as "F1 : ARRAY;" and "IF (C1) THEN", which are rebuilt from the fields.
    if (line.size() < 4 || line[3] != '=') return;
    size_t semicolon = line.find(';');
    if (semicolon != std::string::npos) line.resize(semicolon);

    char digits[3] = {line[1], line[2], '\0'};
    // The two characters may be "1 " or "01"; atoi gives 1 for both. Zero means no usable number,
    // and numbers above the table sizes are ignored further down.
    int n = std::atoi(digits);
    if (n == 0) {
        error_state.line = line_number;
        line_error("Invalid SEL file");
    }
    // In "F1 = CCI(14)" the text starts at index 5, after the blank that follows "=". A line with
    // nothing there empties the field.
    std::string text = line.size() > 5 ? line.substr(5) : std::string();
    switch (std::toupper(static_cast<unsigned char>(line[0]))) {
    case 'F':
        if (n >= 1 && n <= SEL_FORMULAS) set_field(selection.formula[n - 1], SEL_TEXT_WIDTH, text);
        break;
    case 'C':
        if (n >= 1 && n <= SEL_CONDITIONS) set_field(selection.condition[n - 1], SEL_TEXT_WIDTH, text);
        break;
    case '{':
        if (n >= 1 && n <= SEL_FORMULAS) {
            // The title starts right after "=", at index 4, and the width limit drops what follows
            // the padded title. The padding blanks stay in the buffer until something trims it.
            std::string title = line.size() > 4 ? line.substr(4, SEL_TITLE_WIDTH) : std::string();
            // The title is inside a comment: a "}" would end it early.
            title.resize(std::min(title.size(), title.find('}')));
            set_field(selection.title[n - 1], SEL_TITLE_WIDTH, title);
        }
        break;
    default:
        break;
    }
}

}  // namespace

void clear_selection()
{
    // A zero first byte empties a C string. Only the form's three tables are cleared; rows,
    // headings and script lines keep their contents.
    for (auto& f : selection.formula) f[0] = '\0';
    for (auto& t : selection.title) t[0] = '\0';
    for (auto& c : selection.condition) c[0] = '\0';
}

void load_selection(const char* file_name)
{
    clear_selection();
    std::string path = resolve_user_file(file_name ? file_name : "");
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
    // A file that cannot be opened leaves an empty form, which is how a new selection starts.
    if (!file) return;
    std::string piece;
    bool ended = false;
    int16_t line_number = 1;
    while (read_piece(file.get(), piece, &ended)) {
        take_line(piece, line_number);
        // Only a piece that ended its line moves the count, so all pieces of a long line report
        // the same number. The limit keeps the 16-bit counter from overflowing.
        if (ended && line_number < INT16_MAX) ++line_number;
    }
}

// Builds the script from the filled fields, trimming the buffers in place as it goes. With
// "CCI(14)" titled "CCI" in F1 and "F1 > 100" in C1 the lines are "F1 : ARRAY;", "F1 = CCI(14);",
// "{01=CCI      Title for F1}", "C1 = F1 > 100;", "IF (C1) THEN" and a tab with
// "sortout(ticker,F1);".
std::string selection_script_text()
{
    std::string text;
    std::string call = "sortout(ticker,";
    selection.column_titles = {"TICKER"};
    auto& lines = selection.script_lines;
    lines.clear();
    // Each line of the script with the field it came from; `prefix` is the
    // part of the line before the field's text.
    auto add = [&](const std::string& name, const std::string& prefix, const std::string& rest) {
        text += prefix + rest;
        lines.emplace_back(name, static_cast<int16_t>(prefix.size()));
    };
    for (int n = 1; n <= SEL_FORMULAS; ++n) {
        char* formula = selection.formula[n - 1];
        // A blank formula drops its title too, but the others keep their numbers: with only F1 and
        // F3 filled, F3 is report column 3 because the ticker is column 1.
        if (blank_text(formula)) continue;
        trim(formula);
        std::string name = format("F%d", n);
        add(name, "", format("F%d : ARRAY;\n", n));
        add(name, format("F%d = ", n), format("%s;\n", formula));
        char* title = selection.title[n - 1];
        trim(title);
        if (*title) add(name + " title", format("{%02d=", n), format("%-8.8s Title for F%d}\n", title, n));
        // Without a title the formula's own text heads the column.
        selection.column_titles.push_back(*title ? title : formula);
        call += format("F%d,", n);
    }
    std::string conditions;
    for (int n = 1; n <= SEL_CONDITIONS; ++n) {
        char* condition = selection.condition[n - 1];
        if (blank_text(condition)) continue;
        trim(condition);
        add(format("C%d", n), format("C%d = ", n), format("%s;\n", condition));
        conditions += format("C%d AND ", n);
    }
    if (!conditions.empty()) {
        // Cuts the last " AND ", five characters: "C1 AND C3 AND " becomes "C1 AND C3". With no
        // conditions there is no IF line and sortout stands alone.
        conditions.resize(conditions.size() - 5);
        add("the conditions", "", "IF (" + conditions + ") THEN\n");
        text += "\t";
    }
    // Overwrites the trailing comma, so "sortout(ticker,F1," becomes "sortout(ticker,F1)". With no
    // formulas the comma after ticker is the one replaced.
    call.back() = ')';
    add("the report", "", call + ";\n");

    selection.column_count = static_cast<int16_t>(selection.column_titles.size());
    // Two formulas give "%s %8.2f %8.2f " and a line end. Eight digits and a blank make the
    // nine-column step that make_heading and draw_page also use.
    std::string row = "%s ";
    for (int i = 1; i < selection.column_count; ++i) row += "%8.2f ";
    row += "\n";
    set_field(selection.row_format, sizeof selection.row_format - 1, row);
    return text;
}

bool selection_line_name(int16_t line, LineName* name)
{
    // Script lines count from 1. Outside the latest generated script the answer is false and *name
    // is left as it was.
    if (line < 1 || static_cast<size_t>(line) > selection.script_lines.size()) return false;
    name->name = selection.script_lines[line - 1].first;
    // The length of the text before the field's own, for example 5 for "F1 = ", by which a
    // position in the line differs from one in the field.
    name->skip = selection.script_lines[line - 1].second;
    return true;
}

int write_selection_script(const char* file_name, std::string* error)
{
    std::string text = selection_script_text();
    return replace_file(file_name, text, error);
}

void make_heading(int inner_rows)
{
    size_t longest = 0;
    for (const std::string& title : selection.column_titles) longest = std::max(longest, title.size());
    // Titles are split into pieces of 8 characters on at most three lines: a longest title of 8
    // needs one line, 9 needs two, and 17 or more needs three.
    int lines = static_cast<int>(std::min<size_t>(longest > 0 ? (longest - 1) / 8 : 0, 2)) + 1;
    int count = static_cast<int>(selection.column_titles.size());
    // Columns are 8 wide with one blank between them, so three columns take 26 characters.
    size_t width = count > 0 ? static_cast<size_t>(9 * count - 1) : 0;

    // An earlier result may have used more title lines; write_results would print any left over.
    for (std::string& line : selection.heading) line.clear();
    for (int l = 0; l < lines; ++l) selection.heading[l].assign(width, ' ');
    std::string& dashes = selection.heading[lines];
    for (int i = 0; i < count; ++i) {
        std::string title = selection.column_titles[i].substr(0, 24);
        // Rounds up: 10 characters give (10 + 7) / 8 = 2 pieces.
        int pieces = static_cast<int>((title.size() + 7) / 8);
        for (int p = 0; p < pieces; ++p) {
            std::string piece = title.substr(8 * p, 8);
            size_t col = 9 * i;
            // "CCI" in the second column starts at 9 + 8 - 3 = 14, so it ends above the last digit
            // of the numbers.
            if (i > 0) col += 8 - piece.size();   // right-aligned, TICKER stays left
            selection.heading[lines - pieces + p].replace(col, piece.size(), piece);
        }
        dashes += i > 0 ? " --------" : "--------";
    }
    for (std::string& line : selection.heading) {
        size_t end = line.find_last_not_of(' ');
        line.resize(end == std::string::npos ? 0 : end + 1);
    }
    selection.title_lines = lines;
    // Window row 0 holds the column numbers, then come the titles and the dashes. With one title
    // line the data starts at row 3, and 21 inner rows leave a page of 18.
    selection.first_row = lines + 2;
    selection.page_size = inner_rows - (lines + 2);
}

int page_down(int top, int rows, int page)
{
    if (page <= 0) return top;
    top += page;
    // Stepping past the end lands on the last multiple of the page size that still has a row: 45
    // rows by 20 stop at 40, and 40 rows stop at 20. The test above keeps a page size of 0 out of
    // the division.
    if (top >= rows) top = rows > 0 ? (rows - 1) / page * page : 0;
    return top;
}

int page_up(int top, int page)
{
    return std::max(0, top - page);
}

int page_end(int rows, int page)
{
    // End shows a full last page, so 45 rows by 20 start at 25, unlike paging down, which stops at
    // 40. Fewer rows than a page start at 0.
    return std::max(0, rows - page);
}

// Writes the heading and all captured rows, not just the page shown. Returns 0, or -1 with *error
// set, so error must not be null.
int write_results(const char* path, const char* mode, std::string* error)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, mode), std::fclose);
    if (!file) {
        *error = format("Cannot create %s: %s", path, std::strerror(errno));
        return -1;
    }
    for (const std::string& line : selection.heading)
        if (!line.empty()) std::fprintf(file.get(), "%s\n", line.c_str());
    // Rows carry the line end from the row format, while the heading lines need one added.
    for (const std::string& row : selection.rows) std::fputs(row.c_str(), file.get());
    int failure = std::ferror(file.get()) ? errno : 0;
    // release() hands the file over so that it is not closed twice. Closing flushes the buffer, so
    // a full disk may show only here; an earlier failure keeps its own error number.
    if (std::fclose(file.release()) != 0 && !failure) failure = errno;
    if (failure) {
        *error = format("Cannot write %s: %s", path, std::strerror(failure));
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The screens

namespace {

constexpr int RESULTS_ATTR = 0x1F;
constexpr int BAR_ATTR = 0x71;
constexpr int NUMBER_ATTR = 0x1B;
constexpr int NAME_WIDTH = 8;
constexpr int KEY_ALT_A = 0x1E00;
constexpr int KEY_ALT_D = 0x2000;
constexpr int KEY_ALT_P = 0x1900;
// The browser relies on these codes being consecutive in the high byte, from 0x78 to 0x7F, with a
// low byte of 0.
constexpr int KEY_ALT_1 = 0x7800;
constexpr int KEY_ALT_8 = 0x7F00;

constexpr KeyLabel form_keys[] = {
    {"[F1]=Help", LabelPlace::AT, 1},
    {"[F3]=Save", LabelPlace::AT, 13},
    {"[F4]=Run Selection", LabelPlace::AT, 25},
    {"[F7]=Formula Builder", LabelPlace::AT, 45},
    {"[ESC]=Quit", LabelPlace::RIGHT, 0},
    {},
};

constexpr const char* TEXT_FORMAT = "*******************************************";
// A "}" would end the comment that carries the title in the script.
constexpr const char* TITLE_FORMAT = "[}][}][}][}][}][}][}][}]";
// Keeps the field's format as wide as the buffer that set_field and the form share.
static_assert(std::char_traits<char>::length(TEXT_FORMAT) == SEL_TEXT_WIDTH);

// A formula or condition field: its label in column 1, the text from column 13.
constexpr FieldRecord text_field(char* buffer, int row, int tag, int help, const char* label)
{
    FieldRecord f;
    f.label = label;
    f.buffer = buffer;
    f.label_row = f.row = static_cast<int16_t>(row);
    f.label_col = 1;
    f.col = 13;
    f.tag = static_cast<int16_t>(tag);
    f.help = static_cast<int16_t>(help);
    f.format = TEXT_FORMAT;
    return f;
}

constexpr FieldRecord formula_field(int n, const char* label)
{
    // Formula n goes on row 1 + n, so seven formulas fill rows 2 to 8.
    return text_field(selection.formula[n - 1], 1 + n, n, 41, label);
}

constexpr FieldRecord title_field(int n)
{
    FieldRecord f;
    // Empty rather than null, because a null label would end the whole table here.
    f.label = "";
    f.buffer = selection.title[n - 1];
    f.label_row = f.row = static_cast<int16_t>(1 + n);
    f.label_col = f.col = 61;
    f.tag = 7;
    f.help = 43;
    f.format = TITLE_FORMAT;
    return f;
}

constexpr FieldRecord condition_field(int n, const char* label)
{
    // Conditions follow on rows 11 to 16, with the row number also serving as the tag.
    return text_field(selection.condition[n - 1], 10 + n, 10 + n, 42, label);
}

constexpr FieldRecord label(int row, int col, const char* text)
{
    FieldRecord f;
    f.label = text;
    f.label_row = static_cast<int16_t>(row);
    f.label_col = static_cast<int16_t>(col);
    return f;
}

// The order matters beyond the layout: form_texts numbers the records that have a buffer in this
// order, and run_form registers them in the same order.
constexpr FieldRecord selection_fields[] = {
    label(1, 13, " Enter Formulas Below, e.g. CCI(14)"),
    label(0, 61, "Column"),
    label(1, 61, " Title"),
    formula_field(1, "Formula F1  "), title_field(1),
    formula_field(2, "Formula F2  "), title_field(2),
    formula_field(3, "Formula F3  "), title_field(3),
    formula_field(4, "Formula F4  "), title_field(4),
    formula_field(5, "Formula F5  "), title_field(5),
    formula_field(6, "Formula F6  "), title_field(6),
    formula_field(7, "Formula F7  "), title_field(7),
    label(10, 18, " Enter Conditions Below, e.g. F1 > F2"),
    condition_field(1, "Condition 1 "),
    condition_field(2, "Condition 2 "),
    condition_field(3, "Condition 3 "),
    condition_field(4, "Condition 4 "),
    condition_field(5, "Condition 5 "),
    condition_field(6, "Condition 6 "),
    {},
};
constexpr WindowRecord form_window = {2, 2, 23, 77, 0x4F, 0x1F, 0, 2, "KEL Selection Creation"};
constexpr FormRecord selection_form = {&form_window, selection_fields, 0x0E, 0x3F};

constexpr WindowRecord prompt_window = {10, 10, 14, 70, 0x0E, 0x5F, 0, 2, "Print Selection Results"};

// F7: the formula builder's text is typed into the current field.
// The form's texts, field by field, without their surrounding blanks:
// from the buffers, or from the running form's working copies.
std::vector<std::string> form_texts(bool working)
{
    std::vector<std::string> texts;
    int index = 0;
    for (const FieldRecord* f = selection_fields; f->label; ++f) {
        if (!f->buffer) continue;
        // The index counts only records with a buffer, since label records never become form
        // fields.
        const char* text = working ? form_text(index) : f->buffer;
        std::string copy = text ? text : "";
        trim(copy.data());
        // trim only moves the zero byte; copying through c_str() drops the stale characters behind
        // it, which would otherwise spoil the comparison of texts.
        texts.push_back(copy.c_str());
        ++index;
    }
    return texts;
}

// Esc in the form: after a change the user says whether to save first.
int leave_key(int)
{
    // Both sides are trimmed, so padding blanks from a loaded title or blanks typed at the end do
    // not count as a change.
    if (form_texts(true) == selection.loaded_texts) return KEY_ESC;
    switch (ask_save_changes(selection.name)) {
    case 'Y': return KEY_F3;
    case 'N': return KEY_ESC;
    default: return 0;   // back to the form
    }
}

int formula_key(int)
{
    // Esc in the formula builder belongs to the builder.
    unbind_key(KEY_ESC);
    std::optional<std::string> text = pick_formula();
    bind_key(KEY_ESC, leave_key);
    if (text)
        for (char c : *text)
            if (int key = key_from_byte(static_cast<unsigned char>(c))) key_push(key);
    return 0;
}

// F4: the form ends as with F3, with the run asked for.
int run_key(int)
{
    // Tells this F3 from a real one; edit_selection clears the flag before each form run.
    selection.run_request = true;
    return KEY_F3;
}

// The run's printer: in the message window while it is up, else in the
// active window.
void window_printer(const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    std::string text = format_args(pattern, args);
    va_end(args);
    if (shell.message_window) win_activate(shell.message_window);
    win_print(text.c_str());
}

// The browse's printer: each printed report row becomes a captured row.
void capture_printer(const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    selection.rows.push_back(format_args(pattern, args));
    va_end(args);
}

// Puts the run's printer back however the block is left.
struct PrinterGuard {
    // The member initializer runs before the constructor's body, so the old printer is saved
    // before it is replaced. Guards can nest: the browser's guard gives back the window printer
    // set by run_selection.
    Printer saved = run.printer;
    explicit PrinterGuard(Printer replacement) { run.printer = replacement; }
    ~PrinterGuard() { run.printer = saved; }
};

// The run's lines can be read back first: the arrows, PgUp, PgDn, Home
// and End scroll the window over them; any other key goes on.
void wait_for_key()
{
    print_run("\nPress a key to continue");
    // The prompt has to be on the screen before the key read waits.
    screen_refresh();
    while (win_scroll_key(key_read())) {
    }
}

void close_results_window()
{
    // The window is activated first because win_close works on the active one. Clearing the handle
    // makes a second call do nothing.
    if (selection.results_window && win_activate(selection.results_window) == 0) win_close();
    selection.results_window = 0;
}

void draw_page()
{
    win_clear();
    // Each number text is nine characters wide with the digit in the middle, matching the column
    // step. These are the digits used with Alt to sort.
    for (int i = 0; i < selection.column_count; ++i)
        win_write(0, 9 * i, NUMBER_ATTR, format("    %d    ", i + 1).c_str());
    // The bound is inclusive because the dashes follow the last title line.
    for (int l = 0; l <= selection.title_lines; ++l)
        win_write(1 + l, 0, RESULTS_ATTR, selection.heading[l].c_str());
    int shown = 0;
    for (size_t r = selection.top; r < selection.rows.size() && shown < selection.page_size; ++r, ++shown) {
        std::string row = selection.rows[r];
        if (!row.empty() && row.back() == '\n') row.pop_back();
        bool bar = static_cast<int>(r) == selection.bar;
        // Blanks carry the bar's colour to the window's edge; max keeps a row that is already
        // longer from being cut.
        if (bar) row.resize(static_cast<size_t>(std::max(win_cols(), static_cast<int>(row.size()))), ' ');
        win_write(selection.first_row + shown, 0, bar ? BAR_ATTR : RESULTS_ATTR, row.c_str());
    }
    screen_refresh();
}

// The chart of the security under the bar; N and P go through the rows.
void chart_results()
{
    std::vector<SecurityRecord> securities;
    for (const std::string& row : selection.rows) {
        SecurityRecord record;
        // Takes the ticker, the first word of the row, up to 15 characters. One record per row, in
        // row order, lets the bar's index select the same security in the chart.
        std::sscanf(row.c_str(), "%15s", record.symbol);
        securities.push_back(record);
    }
    if (securities.empty()) return;
    chart_screen(securities, selection.bar);
    help_category(60);
}

// Asks for the .LST name and how to treat an existing file: false when
// the print is cancelled.
bool ask_print_file(std::string* name, const char** mode)
{
    for (;;) {
        win_clear();
        win_gotoxy(0, 1);
        char buffer[NAME_WIDTH + 1] = {};
        int16_t result = input_line(buffer, sizeof buffer, "'Enter Print File Name: ' !R!F!R!FFFFFF'.LST'");
        if (result == 1) return false;
        if (result != 0) show_toolkit_error();
        *name = buffer;
        add_default_extension(*name, ".LST");
        // An existing file with the name in another letter case is taken over under its own
        // spelling, so no second file appears beside it.
        std::string existing = find_file_nocase(*name);
        *mode = "w";
        if (existing.empty()) return true;
        *name = existing;
        win_gotoxy(1, 1);
        win_print(format("\a'%s' already exists.\n", name->c_str()).c_str());
        win_gotoxy(2, 1);
        char answer[2] = {};
        result = input_line(answer, sizeof answer, "'(A)ppend, (R)ewrite or (C)ancel?'<AaRrCc>");
        if (result == 1) return false;
        if (result != 0) show_toolkit_error();
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(answer[0])));
        if (c == 'A') *mode = "a";
        // Any other answer, including C, goes back to the name question; only a result of 1 from
        // input_line cancels the print.
        if (c == 'A' || c == 'R') return true;
    }
}

}  // namespace

int edit_selection(const char* file_name)
{
    int key_line = open_key_line(form_keys);
    // An existing file named in another letter case is the one opened and saved.
    selection.name = resolve_user_file(file_name ? file_name : "");
    auto saved_report = error_state.report;
    // Installed only when the caller has no report routine of its own; the previous value is put
    // back at the end.
    if (!saved_report) error_state.report = report_in_error_box;
    int result = 0;
    try {
        load_selection(selection.name.c_str());
        // Taken after loading, as the state leave_key compares with. A run does not renew it, so
        // unsaved changes are still asked about afterwards.
        selection.loaded_texts = form_texts(false);
        selection.direction = 'a';
        for (;;) {
            selection.run_request = false;
            // The keys are bound only while the form is up. Otherwise Esc in the results browser
            // would reach leave_key.
            bind_key(KEY_F7, formula_key);
            bind_key(KEY_F4, run_key);
            bind_key(KEY_ESC, leave_key);
            int key = run_form(selection_form);
            unbind_key(KEY_F7);
            unbind_key(KEY_F4);
            unbind_key(KEY_ESC);
            if (key == KEY_ESC) break;
            // F4 and F3 both end the form with KEY_F3, so the flag decides. After a run the form
            // starts again on the same buffers.
            if (selection.run_request) {
                run_selection();
                continue;
            }
            std::string error;
            if (write_selection_script(selection.name.c_str(), &error) == 0) break;
            // The form comes back with the buffers as they are: nothing is lost.
            error_box(("Cannot save " + error).c_str());
        }
    } catch (const ScriptError&) {
        result = -2;
    }
    // Repeated because an exception leaves the loop before its own unbinding.
    unbind_key(KEY_F7);
    unbind_key(KEY_F4);
    unbind_key(KEY_ESC);
    // Windows a fatal error left open above the key line.
    while (win_active() != 0 && win_active() != key_line) win_close();
    close_key_line(key_line);
    error_state.report = saved_report;
    selection.rows.clear();
    return result;
}

void run_selection()
{
    std::string title = "Running KEL Selection " + selection.name;
    std::string list = pick_ticker_file();
    if (list.empty()) return;
    selection.ticker_list = list;
    // A fatal error leaves the window to the builder, which closes it.
    selection.results_window = win_open(2, 1, 24, 78, 0, 0x4F, RESULTS_ATTR);
    win_title(title.c_str(), TITLE_CENTRE, 0x4F);
    PrinterGuard printer(window_printer);
    std::string error;
    // The script goes to RUN_SCRIPT and not to the selection's file, so running does not save the
    // user's changes.
    if (write_selection_script(RUN_SCRIPT, &error) != 0) {
        print_run("%s\n", error.c_str());
        wait_for_key();
        close_results_window();
        return;
    }
    open_run_windows();
    // The run is started with arguments like those of a command line. The list's text must outlive
    // the call, since argv only points to it.
    const char* argv[] = {"KEL", RUN_SCRIPT, list.c_str()};
    // The script's errors and warnings name the form's fields.
    auto saved_names = error_state.name_line;
    error_state.name_line = selection_line_name;
    int16_t result = kelrun_main(3, argv);
    error_state.name_line = saved_names;
    // The row count matters only after a run without error.
    bool selected = result == 0 && sort_row_count() > 0;
    if (result != 0) {
        print_run("\nError occurred during process of %s", RUN_SCRIPT);
        wait_for_key();
    } else if (!selected) {
        print_run("\nThere were no tickers selected from %s", list.c_str());
        wait_for_key();
    } else if (error_state.warnings > 0) {
        // The warnings are read before the results cover them.
        wait_for_key();
    }
    close_run_windows();
    if (selected) {
        // win_rows measures the active window, so the results window must be active before the
        // heading works out its page size.
        win_activate(selection.results_window);
        make_heading(win_rows());
        browse_results(1);
    }
    close_results_window();
    // Nothing reads the report once its screen is closed.
    sort_reset();
}

void browse_results(int16_t column)
{
    for (;;) {
        // Each pass of the outer loop sorts and captures the report afresh; the inner loop only
        // moves about in the captured rows.
        sorton(column, selection.direction);
        selection.rows.clear();
        {
            PrinterGuard capture(capture_printer);
            // sortprint's parameter is a float pointer, so the row format's address is passed
            // through a cast.
            sortprint(reinterpret_cast<float*>(selection.row_format));
        }
        help_category(60);
        selection.top = selection.bar = 0;
        int rows = static_cast<int>(selection.rows.size());
        bool again = false;
        while (!again) {
            // The bar stays on the page shown.
            selection.bar = std::clamp(selection.bar, selection.top,
                                       std::max(selection.top, std::min(rows, selection.top + selection.page_size) - 1));
            draw_page();
            int key = key_read();
            if (key == KEY_UP || key == KEY_DOWN) {
                selection.bar = std::clamp(selection.bar + (key == KEY_UP ? -1 : 1), 0, std::max(rows - 1, 0));
                // The page scrolls by just enough to keep the bar visible: with 18 rows per page,
                // moving from row 17 to 18 sets top to 1.
                if (selection.bar < selection.top) selection.top = selection.bar;
                if (selection.bar >= selection.top + selection.page_size)
                    selection.top = selection.bar - selection.page_size + 1;
            } else if (key == KEY_ENTER) {
                chart_results();
            } else if (key == KEY_PGDN) {
                // Only top moves here; the clamp at the start of the loop pulls the bar along.
                // From top 0 and bar 5, a page of 18 puts both at 18 if there are enough rows.
                selection.top = page_down(selection.top, rows, selection.page_size);
            } else if (key == KEY_PGUP) {
                selection.top = page_up(selection.top, selection.page_size);
            } else if (key == KEY_HOME) {
                selection.top = 0;
            } else if (key == KEY_END) {
                selection.top = page_end(rows, selection.page_size);
            } else if (key == KEY_ALT_A) {
                // Only notes the direction; the rows keep their order until the next sort.
                selection.direction = 'a';
            } else if (key == KEY_ALT_D) {
                selection.direction = 'd';
            } else if (key == KEY_ALT_P) {
                print_results();
            } else if (key == KEY_ESC) {
                selection.rows.clear();
                return;
            } else if (key >= KEY_ALT_1 && key <= KEY_ALT_8 && (key & 0xFF) == 0) {
                // The high byte gives the column: 0x7A00 is 0x7A - 0x78 + 1 = 3. A number above
                // the column count keeps the current column but still sorts again.
                int n = (key >> 8) - (KEY_ALT_1 >> 8) + 1;
                if (n <= selection.column_count) column = static_cast<int16_t>(n);
                again = true;
            } else {
                screen_beep();
                again = true;
            }
        }
        selection.rows.clear();
    }
}

void print_results()
{
    open_window(prompt_window);
    std::string name;
    const char* mode = "w";
    bool go = ask_print_file(&name, &mode);
    // Closed before writing, whether or not the user cancelled, so an error box appears over the
    // results.
    close_window();
    if (!go) return;
    std::string error;
    if (write_results(name.c_str(), mode, &error) != 0) error_box(error.c_str());
}
