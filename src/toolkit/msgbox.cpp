// The error box and the message box.
#include "toolkit/msgbox.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/screen.h"

namespace {

// Shows a text in a window sized to fit it, waits for one key and closes the window again. Both
// boxes split the text into lines first and derive width and height from them, limited to the
// screen; they differ in placement, colours and the beep. When the window cannot be opened, they
// return without waiting for a key.
constexpr int ERROR_ATTR = 0x4F;
constexpr int MESSAGE_ATTR = 0x1F;

// The result has one line more than the text has newlines, so it is never empty: "a\n" gives "a"
// and "", and a null text gives one empty line.
std::vector<std::string> split_lines(const char* text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += *p;
        }
    }
    lines.push_back(line);
    return lines;
}

// Waits for one key; a key script that ran out in a test ends the wait.
void wait_key()
{
    cursor_show(false);
    key_read();
}

// The message and question boxes: centred, shadowed, one row per line.
// 0 when the window cannot be opened.
int open_centred_box(const char* title, const char* text)
{
    std::vector<std::string> lines = split_lines(text);
    int longest = std::strlen(title ? title : "") + 2;
    for (const std::string& line : lines)
        longest = std::max(longest, static_cast<int>(line.size()));
    int width = std::min(longest + 4, SCREEN_COLS);
    int height = std::min(static_cast<int>(lines.size()) + 2, SCREEN_ROWS);
    int top = (SCREEN_ROWS - height) / 2, left = (SCREEN_COLS - width) / 2;
    int handle = win_open(top, left, top + height - 1, left + width - 1, 0, MESSAGE_ATTR, MESSAGE_ATTR);
    if (handle == 0)
        return 0;
    if (title)
        win_title(title, TITLE_CENTRE, MESSAGE_ATTR);
    win_shadow(7);
    for (int i = 0; i < static_cast<int>(lines.size()); ++i)
        win_write(i, 1, MESSAGE_ATTR, lines[i].c_str());
    return handle;
}

}  // namespace

void error_box(const char* text)
{
    // A text of several lines gets a row each, the box growing downwards
    // (or upwards, near the bottom of the screen).
    std::vector<std::string> lines = split_lines(text ? text : "");
    int longest = 0;
    for (const std::string& line : lines)
        longest = std::max(longest, static_cast<int>(line.size()));
    // The 4 extra columns are the two borders and a blank on each side of the text; 13 is the same
    // allowance around the 9 characters of "[ Error ]".
    int width = std::clamp(longest + 4, 13, SCREEN_COLS);
    int inside = std::clamp(static_cast<int>(lines.size()), 1, SCREEN_ROWS - 2);
    int row = 0, col = 0;
    win_cursor_screen(&row, &col);
    // With one line and the cursor on row 21 the box takes rows 18 to 20, just above it; with the
    // cursor on row 10 it takes rows 11 to 13. The clamp then keeps taller boxes on the screen,
    // where they may cover the cursor's row.
    int top = row >= 21 ? row - inside - 2 : row + 1;
    top = std::clamp(top, 0, SCREEN_ROWS - inside - 2);
    int left = std::clamp(col - 2, 0, SCREEN_COLS - width);
    if (win_open(top, left, top + inside + 1, left + width - 1, 0, ERROR_ATTR, ERROR_ATTR) == 0)
        return;
    win_title("[ Error ]", TITLE_CENTRE, ERROR_ATTR);
    for (int i = 0; i < inside && i < static_cast<int>(lines.size()); ++i)
        win_write(i, 1, ERROR_ATTR, lines[i].c_str());
    screen_beep();
    wait_key();
    win_close();
}

void message_box(const char* title, const char* text)
{
    if (open_centred_box(title, text) == 0)
        return;
    wait_key();
    win_close();
}

int question_box(const char* title, const char* text, const char* answers)
{
    if (open_centred_box(title, text) == 0)
        return 0;
    cursor_show(false);
    int answer = 0;
    for (;;) {
        int key = key_read();
        if (key == KEY_ESC || key == KEY_BREAK)
            break;
        int ch = std::toupper(key & 0xFF);
        if ((key & 0xFF) != 0 && std::strchr(answers, ch) != nullptr) {
            answer = ch;
            break;
        }
        screen_beep();
    }
    win_close();
    return answer;
}
