// The help service over kel's help file.
#include "toolkit/help.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "toolkit/files.h"
#include "toolkit/keycodes.h"
#include "toolkit/msgbox.h"
#include "toolkit/screen.h"

namespace {

// Keeps one help service for the program: which file, where its window goes, its colours and the
// current category. help_define installs show_current as the toolkit's help hook, and the hook
// shows whatever category was set last. help_show then finds the file, parses it into sections and
// either pages through the matching one or puts up a message box. The file is read again at each
// showing, so changes to it appear the next time.
struct Help {
    std::string file;
    int attributes[4] = {0x2E, 0x2F, 0x2E, 0x1E};
    // Runs once the window is open and titled, before any help text is drawn; null means no such
    // step.
    void (*opened)() = nullptr;
    int top = 14, left = 10, bottom = 23, right = 70;
    int category = 0;
    bool showing = false;   // F1 inside the help window does nothing
};
Help help;

void show_current()
{
    help_show(help.category);
}

std::string directory_of_executable()
{
    char path[4096];
    // readlink adds no terminator, so one byte is kept back for the one written below.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    path[n] = '\0';
    std::string text(path);
    size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? "" : text.substr(0, slash);
}

// A file that cannot be read gives an empty string, which then parses to no sections and ends in
// the "No help" box.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void show_section(const HelpSection& section)
{
    int border = help.attributes[0], text = help.attributes[1], title = help.attributes[2];
    if (win_open(help.top, help.left, help.bottom, help.right, 0, border, text) == 0)
        return;
    win_title("[ Help ]", TITLE_CENTRE, border);
    if (help.opened)
        help.opened();
    cursor_show(false);
    // The first row is the section title's, and one column is left free on each side of the text.
    int rows = win_rows() - 1, cols = win_cols() - 2;
    std::vector<std::string> lines = wrap_lines(section.lines, cols);
    int top = 0;
    // The highest first line that still fills the window: 30 lines in 8 rows give 22. Text that
    // fits gives 0, so the scrolling keys do nothing.
    int last_top = std::max(0, static_cast<int>(lines.size()) - rows);
    for (;;) {
        win_clear();
        win_write_centred(0, title, section.title.c_str());
        for (int r = 0; r < rows && top + r < static_cast<int>(lines.size()); ++r)
            win_write(r + 1, 1, text, lines[top + r].c_str());
        // Any key that does not close the window only redraws it, at a new `top` if it was a
        // scrolling key.
        int key = key_read();
        if (key == KEY_ESC || key == KEY_ENTER || key == KEY_BREAK)
            break;
        if (key == KEY_UP) top = std::max(0, top - 1);
        else if (key == KEY_DOWN) top = std::min(last_top, top + 1);
        else if (key == KEY_PGUP) top = std::max(0, top - rows);
        else if (key == KEY_PGDN) top = std::min(last_top, top + rows);
        else if (key == KEY_HOME) top = 0;
        else if (key == KEY_END) top = last_top;
    }
    win_close();
}

}  // namespace

std::vector<HelpSection> parse_help(const std::string& text)
{
    std::vector<HelpSection> sections;
    std::istringstream in(text);
    std::string line;
    bool in_section = false;
    while (std::getline(in, line)) {
        // getline removes only the line feed, so files with CR LF endings need this.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 2, "@@") == 0) {
            const char* p = line.c_str() + 2;
            char* end = nullptr;
            long category = std::strtol(p, &end, 10);
            // `end` equals `p` when no number was read. A bad or out-of-range number also turns
            // off `in_section`, so the lines below that header are dropped instead of joining the
            // section before it.
            in_section = end != p && category >= 0 && category <= 32767;
            if (!in_section)
                continue;
            HelpSection section;
            section.category = static_cast<int>(category);
            while (*end == ' ' || *end == '\t')
                ++end;
            section.title = end;
            sections.push_back(std::move(section));
        } else if (in_section) {
            sections.back().lines.push_back(line);
        }
    }
    // Blank lines at the end of a section are only spacing in the file.
    for (HelpSection& section : sections)
        while (!section.lines.empty() && section.lines.back().find_first_not_of(' ') == std::string::npos)
            section.lines.pop_back();
    return sections;
}

std::vector<std::string> wrap_lines(const std::vector<std::string>& lines, int width)
{
    std::vector<std::string> out;
    // A width of at least 1 makes every cut remove something, which is what ends the loop below.
    if (width < 1)
        width = 1;
    for (std::string line : lines) {
        while (static_cast<int>(line.size()) > width) {
            // The search includes the column just past the width, so a word ending exactly there
            // stays whole: "abc def ghi" at width 7 gives "abc def" and "ghi".
            size_t cut = line.rfind(' ', width);
            // Without a usable blank the word is split at the width. A blank in column 0 does not
            // count, since cutting there would yield an empty line.
            if (cut == std::string::npos || cut == 0)
                cut = width;
            out.push_back(line.substr(0, cut));
            // The blank at the cut is dropped, but after a split inside a word no character may be
            // lost.
            line.erase(0, line[cut] == ' ' ? cut + 1 : cut);
        }
        out.push_back(line);
    }
    return out;
}

std::string find_help_file(const char* name)
{
    std::string found = find_file_nocase(name);
    if (!found.empty())
        return found;
    std::string beside = directory_of_executable();
    if (beside.empty())
        return "";
    if (!(found = find_file_nocase(beside + "/" + name)).empty())
        return found;
    // Installed as <prefix>/bin/kel with the data in <prefix>/share/kel,
    // wherever the prefix is (also a staging root or an unpacked package).
    return find_file_nocase(beside + "/../share/kel/" + name);
}

void help_define(const char* file, const int attributes[4], void (*opened)())
{
    // A null file is kept as an empty name, which help_show reports as not found. `attributes`
    // must hold four values.
    help.file = file ? file : "";
    for (int i = 0; i < 4; ++i)
        help.attributes[i] = attributes[i];
    help.opened = opened;
    toolkit.help_hook = show_current;
}

void help_place(int top, int left, int bottom, int right)
{
    help.top = top;
    help.left = left;
    help.bottom = bottom;
    help.right = right;
}

void help_category(int category)
{
    help.category = category;
}

int help_current_category()
{
    return help.category;
}

void help_show(int category)
{
    // Help asked for from inside the help window or its message boxes returns here instead of
    // stacking another window.
    if (help.showing)
        return;
    // The destructor clears the flag however the function ends; left set, it would block help for
    // good.
    struct Showing {
        Showing() { help.showing = true; }
        ~Showing() { help.showing = false; }
    } showing;
    std::string path = help.file.empty() ? "" : find_help_file(help.file.c_str());
    char text[160];
    if (path.empty()) {
        std::snprintf(text, sizeof text, "Help file %s not found", help.file.empty() ? "KEL.HLP" : help.file.c_str());
        message_box(" Help ", text);
    } else {
        std::vector<HelpSection> sections = parse_help(read_file(path));
        // If the file repeats a category, its first section is the one shown.
        auto it = std::find_if(sections.begin(), sections.end(),
                               [category](const HelpSection& s) { return s.category == category; });
        if (it == sections.end()) {
            std::snprintf(text, sizeof text, "No help for this item (category %d)", category);
            message_box(" Help ", text);
        } else {
            show_section(*it);
        }
    }
}
