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

#include "compiler/errors.h"
#include "ui/editor.h"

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

std::string format(const char* spec, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* spec, ...)
{
    char text[256];
    va_list args;
    va_start(args, spec);
    std::vsnprintf(text, sizeof text, spec, args);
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
    if (line.size() < 4 || line[3] != '=') return;
    size_t semicolon = line.find(';');
    if (semicolon != std::string::npos) line.resize(semicolon);

    char digits[3] = {line[1], line[2], '\0'};
    int n = std::atoi(digits);
    if (n == 0) {
        error_state.line = line_number;
        line_error("Invalid SEL file");
    }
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
    for (auto& f : selection.formula) f[0] = '\0';
    for (auto& t : selection.title) t[0] = '\0';
    for (auto& c : selection.condition) c[0] = '\0';
}

void load_selection(const char* file_name)
{
    clear_selection();
    std::string path = resolve_user_file(file_name ? file_name : "");
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
    if (!file) return;
    std::string piece;
    bool ended = false;
    int16_t line_number = 1;
    while (read_piece(file.get(), piece, &ended)) {
        take_line(piece, line_number);
        if (ended && line_number < INT16_MAX) ++line_number;
    }
}

std::string selection_script_text()
{
    std::string text;
    std::string call = "sortout(ticker,";
    selection.column_titles = {"TICKER"};
    for (int n = 1; n <= SEL_FORMULAS; ++n) {
        char* formula = selection.formula[n - 1];
        if (blank_text(formula)) continue;
        trim(formula);
        text += format("F%d : ARRAY;\nF%d = %s;\n", n, n, formula);
        char* title = selection.title[n - 1];
        trim(title);
        if (*title) text += format("{%02d=%-8.8s Title for F%d}\n", n, title, n);
        selection.column_titles.push_back(*title ? title : formula);
        call += format("F%d,", n);
    }
    std::string conditions;
    for (int n = 1; n <= SEL_CONDITIONS; ++n) {
        char* condition = selection.condition[n - 1];
        if (blank_text(condition)) continue;
        trim(condition);
        text += format("C%d = %s;\n", n, condition);
        conditions += format("C%d AND ", n);
    }
    if (!conditions.empty()) {
        conditions.resize(conditions.size() - 5);
        text += "IF (" + conditions + ") THEN\n\t";
    }
    call.back() = ')';
    text += call + ";\n";

    selection.column_count = static_cast<int16_t>(selection.column_titles.size());
    std::string row = "%s ";
    for (int i = 1; i < selection.column_count; ++i) row += "%8.2f ";
    row += "\n";
    set_field(selection.row_format, sizeof selection.row_format - 1, row);
    return text;
}

int write_selection_script(const char* file_name, std::string* error)
{
    std::string text = selection_script_text();
    // The editor's line list is free while the builder is up; its save
    // replaces the file only once the new one is completely written.
    clear_lines();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (!insert_line_after(lines_head()->prev, text.substr(start, end - start))) {
            clear_lines();
            *error = "Not enough memory to save the selection";
            return -1;
        }
        start = end + 1;
    }
    int result = save_script_lines(file_name, error);
    clear_lines();
    return result;
}

void make_heading(int inner_rows)
{
    size_t longest = 0;
    for (const std::string& title : selection.column_titles) longest = std::max(longest, title.size());
    int lines = static_cast<int>(std::min<size_t>(longest > 0 ? (longest - 1) / 8 : 0, 2)) + 1;
    int count = static_cast<int>(selection.column_titles.size());
    size_t width = count > 0 ? static_cast<size_t>(9 * count - 1) : 0;

    for (std::string& line : selection.heading) line.clear();
    for (int l = 0; l < lines; ++l) selection.heading[l].assign(width, ' ');
    std::string& dashes = selection.heading[lines];
    for (int i = 0; i < count; ++i) {
        std::string title = selection.column_titles[i].substr(0, 24);
        int pieces = static_cast<int>((title.size() + 7) / 8);
        for (int p = 0; p < pieces; ++p) {
            std::string piece = title.substr(8 * p, 8);
            size_t col = 9 * i;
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
    selection.first_row = lines + 2;
    selection.page_size = inner_rows - (lines + 2);
}

int page_down(int top, int rows, int page)
{
    if (page <= 0) return top;
    top += page;
    if (top >= rows) top = rows > 0 ? (rows - 1) / page * page : 0;
    return top;
}

int page_up(int top, int page)
{
    return std::max(0, top - page);
}

int page_end(int rows, int page)
{
    return std::max(0, rows - page);
}

int write_results(const char* path, const char* mode, std::string* error)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, mode), std::fclose);
    if (!file) {
        *error = format("Cannot create %s: %s", path, std::strerror(errno));
        return -1;
    }
    for (const std::string& line : selection.heading)
        if (!line.empty()) std::fprintf(file.get(), "%s\n", line.c_str());
    for (const std::string& row : selection.rows) std::fputs(row.c_str(), file.get());
    int failure = std::ferror(file.get()) ? errno : 0;
    if (std::fclose(file.release()) != 0 && !failure) failure = errno;
    if (failure) {
        *error = format("Cannot write %s: %s", path, std::strerror(failure));
        return -1;
    }
    return 0;
}
