// The string pick and the file pick.
#include "toolkit/picklist.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "toolkit/files.h"
#include "toolkit/keyboard.h"
#include "toolkit/keycodes.h"
#include "toolkit/msgbox.h"
#include "toolkit/screen.h"
#include "toolkit/tkerror.h"

namespace {

// State passed around the parameter lists: open routines take no arguments, and pick_attributes
// and pick_current are called from outside string_pick. There is one copy, so a nested pick
// overwrites the position of the outer one until that redraws.
struct Pick {
    const uint8_t* attributes = nullptr;
    int current = 0;
    // The file pick's title, drawn after the caller's open routine.
    std::string title;
    int title_attr = 0;
    void (*caller_opened)() = nullptr;
};
Pick pick;

// Takes the place of the caller's open routine during a file pick; having no parameters, it finds
// the title and that routine in `pick`.
void file_list_opened()
{
    if (pick.caller_opened)
        pick.caller_opened();
    win_title(pick.title.c_str(), TITLE_CENTRE, pick.title_attr);
}

void draw_entries(const PickBox& box, const std::vector<std::string>& entries, int top, int current)
{
    int rows = win_rows(), cols = win_cols();
    // Rows past the last entry are overwritten with blanks, so a short list leaves no remains of
    // what stood there.
    std::string blank(cols, ' ');
    for (int r = 0; r < rows; ++r) {
        int i = top + r;
        if (i >= static_cast<int>(entries.size())) {
            win_write(r, 0, box.window_attr, blank.c_str());
            continue;
        }
        std::string line = " " + entries[i];
        // Cut or padded to the exact inside width, so the bar spans the whole row.
        line.resize(cols, ' ');
        // Indexed by entry and not by row, so the colours move with the entries when the list
        // scrolls.
        int attr = pick.attributes ? pick.attributes[i] : box.window_attr;
        win_write(r, 0, i == current ? bar_over(box.bar_attr, attr) : attr, line.c_str());
    }
    // For an empty list `current` is -1, and the cursor goes to row 0.
    win_gotoxy(std::max(0, current - top), 0);
}

int next_starting_with(const std::vector<std::string>& entries, int from, int ch)
{
    int n = static_cast<int>(entries.size());
    // The search starts after the bar and wraps, ending on the bar itself: with 4 entries and the
    // bar on 2 it tries 3, 0, 1, 2. Typing the same letter again thus cycles through its entries.
    for (int k = 1; k <= n; ++k) {
        int i = (from + k) % n;
        if (!entries[i].empty() && std::tolower(static_cast<unsigned char>(entries[i][0])) == std::tolower(ch))
            return i;
    }
    return from;
}

std::string current_directory()
{
    // The overload with an error code does not throw; "." then serves as the directory when its
    // path cannot be found.
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string(".") : here.string();
}

}  // namespace

void pick_attributes(const uint8_t* attributes)
{
    // Only the pointer is stored, and it is read again at each redraw of the list.
    pick.attributes = attributes;
}

int pick_current()
{
    return pick.current;
}

int16_t string_pick(const PickBox& box, const std::vector<std::string>& entries, int start, void (*opened)())
{
    // A failed window and Esc both return -1; the code in toolkit_error tells them apart.
    if (win_open(box.top, box.left, box.bottom, box.right, box.border, box.border_attr, box.window_attr) == 0) {
        toolkit_error.code = TK_BAD_COORDINATES;
        return -1;
    }
    if (opened)
        opened();
    cursor_show(false);
    int count = static_cast<int>(entries.size());
    int rows = std::max(1, win_rows());
    int current = count == 0 ? 0 : std::clamp(start, 0, count - 1);
    // A start beyond the first page appears on the bottom row: entry 14 in 10 rows gives top 5,
    // showing 5 to 14.
    int top = std::max(0, current - rows + 1);
    int result = -1;
    for (;;) {
        // Moves the view just far enough to bring the bar back inside it, whichever key moved the
        // bar.
        if (current < top) top = current;
        if (current >= top + rows) top = current - rows + 1;
        // Set before waiting, so that whatever runs during the wait finds the right entry through
        // pick_current.
        pick.current = current;
        draw_entries(box, entries, top, count == 0 ? -1 : current);
        int key = toolkit_event();
        if (is_mouse_key(key)) {
            // A press on an entry puts the bar there first; the left button then picks it.
            MouseEvent at = mouse_event(key);
            int row = 0, col = 0;
            // Blank rows under the list are no hit: with top 5 and 8 entries only rows 0 to 2
            // count.
            bool hit = count > 0 && win_point(at.row, at.col, &row, &col) && top + row < count;
            if (hit) {
                current = top + row;
                pick.current = current;
                draw_entries(box, entries, top, current);
            }
            key = mouse_click_key(key, hit);
            if (key == 0)
                continue;
        }
        if (key == KEY_ESC) {
            toolkit_error.code = TK_ESCAPE;
            break;
        }
        // With no entries Esc is the only way out; the moves below would compute an index of -1.
        if (count == 0)
            continue;
        if (key == KEY_ENTER) {
            result = current;
            break;
        }
        // The bar stops at the ends instead of wrapping: PgDn from 7 with 5 rows and 10 entries
        // gives min(9, 12) = 9.
        if (key == KEY_UP) current = std::max(0, current - 1);
        else if (key == KEY_DOWN) current = std::min(count - 1, current + 1);
        else if (key == KEY_PGUP) current = std::max(0, current - rows);
        else if (key == KEY_PGDN) current = std::min(count - 1, current + rows);
        else if (key == KEY_HOME) current = 0;
        else if (key == KEY_END) current = count - 1;
        else if (int ch = key_char(key); ch > ' ') current = next_starting_with(entries, current, ch);
    }
    win_close();
    return static_cast<int16_t>(result);
}

std::string file_pick(const PickBox& box, const char* pattern, void (*opened)(), const char* hidden)
{
    std::string directory = current_directory();
    std::vector<std::string> entries;
    if (build_file_list(directory, pattern, entries, hidden) != 0) {
        toolkit_error.code = TK_BAD_PATH;
        error_box("The current directory cannot be read");
        return "";
    }
    for (;;) {
        pick.title = " " + (directory == "/" ? "" : directory) + "/" + pattern + " ";
        pick.title_attr = box.border_attr;
        pick.caller_opened = opened;
        // Attributes installed by the caller have one byte per entry of another list and could be
        // too short for this one, so they are set aside while it runs.
        const uint8_t* attributes = pick.attributes;
        pick.attributes = nullptr;
        int16_t choice = string_pick(box, entries, 0, file_list_opened);
        pick.attributes = attributes;
        if (choice < 0)
            return "";
        // A reference into `entries`: it must not be used once the new list has been moved in
        // below.
        const std::string& entry = entries[choice];
        if (entry == PARENT_ENTRY || entry.back() == '/') {
            std::string next = enter_directory(directory, entry);
            // Read into a separate list, so that when a directory fails the old list and path are
            // still whole and are offered again.
            std::vector<std::string> next_entries;
            if (build_file_list(next, pattern, next_entries, hidden) != 0) {
                std::string message = "Cannot read the directory " + next;
                error_box(message.c_str());
                continue;
            }
            directory = next;
            entries = std::move(next_entries);
            continue;
        }
        return directory == "/" ? "/" + entry : directory + "/" + entry;
    }
}
