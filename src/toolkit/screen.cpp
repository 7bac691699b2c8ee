// The virtual screen and its windows.  Each window keeps its own cells
// (border included); the screen is the desktop layer with the windows laid
// over it in stacking order, so closing or raising a window brings back
// exactly what lies under it.  Backends only see the composed screen.
#include "toolkit/screen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>

#include "toolkit/backend.h"
#include "toolkit/keyboard.h"

// Settings shared by the whole toolkit; this file reads the fill character, tab width, help hook
// and monochrome flag from it.
Toolkit toolkit;

namespace {

// A window with its own copy of its cells. The corners are inclusive, so top 3 and bottom 7 make 5
// rows, 3 of them inside a border. win_open keeps it within the screen and at least one cell large
// inside.
struct Window {
    int handle = 0;
    int top = 0, left = 0, bottom = 0, right = 0;
    int border = 0;               // 0..5, 5 none
    uint8_t border_attr = 0x07;
    uint8_t attr = 0x07;          // text attribute
    int shadow = -1;              // shadow attribute, -1 none
    int row = 0, col = 0;         // cursor inside the border
    std::vector<Cell> cells;      // (bottom - top + 1) x (right - left + 1)
    // Lines scrolled out of the top, oldest first, each without its
    // trailing blanks; at most keep_most, `dropped` more went before them.
    std::deque<std::vector<Cell>> kept;
    int keep_most = 0;
    long dropped = 0;
    int view_back = 0;            // lines the view is moved back from the newest

    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    int inset() const { return border == 5 ? 0 : 1; }
    int inner_rows() const { return height() - 2 * inset(); }
    int inner_cols() const { return width() - 2 * inset(); }
    // Neither this nor inner() checks its range; callers clip first. Cells lie row by row, and
    // inner() counts from the first cell within the border.
    Cell& at(int r, int c) { return cells[r * width() + c]; }
    Cell& inner(int r, int c) { return at(r + inset(), c + inset()); }
};

// Everything the functions below share. Opening, closing or raising a window moves elements of
// `windows`, so a Window pointer must not be kept across such a call; use the handle.
struct Screen {
    Cell desktop[SCREEN_ROWS][SCREEN_COLS] = {};
    Cell shown[SCREEN_ROWS][SCREEN_COLS] = {};   // desktop + windows
    std::vector<Window> windows;                 // stacking order, active last
    // Starts at 1 because 0 stands for "no window" in win_open and win_active.
    int next_handle = 1;
    // A ring: key_head is the oldest key and key_count the number queued, with indexes wrapping at
    // KEY_QUEUE_SIZE.
    int keys[KEY_QUEUE_SIZE] = {};
    int key_head = 0;
    int key_count = 0;
    bool cursor_visible = true;
    const Backend* backend = nullptr;
    std::chrono::steady_clock::time_point last_shown;
};
Screen screen;

// Printing shows the screen at most this often: a run that prints many
// thousands of lines must not redraw the scrolled window for every one.
// Key reads and screen_refresh show it at once.
constexpr std::chrono::milliseconds PRINT_FRAME{30};

// Border glyphs: top-left, top, top-right, side, bottom-left, bottom, bottom-right.
struct BorderGlyphs {
    uint8_t tl, top, tr, left, right, bl, bottom, br;
};
// Indexed by the border number 0 to 4. Border 5 has no row here, so it must be turned away before
// the lookup.
constexpr BorderGlyphs border_glyphs[5] = {
    {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9},   // single
    {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC},   // double
    {0xD6, 0xC4, 0xB7, 0xBA, 0xBA, 0xD3, 0xC4, 0xBD},   // single across, double down
    {0xD5, 0xCD, 0xB8, 0xB3, 0xB3, 0xD4, 0xCD, 0xBE},   // double across, single down
    {0xDB, 0xDF, 0xDB, 0xDB, 0xDB, 0xDB, 0xDC, 0xDB},   // half blocks
};

// The window that the win_ calls work on, or nullptr when none is open.
Window* active()
{
    return screen.windows.empty() ? nullptr : &screen.windows.back();
}

// The marker that stands for the lines a window no longer keeps.
std::vector<Cell> dropped_marker(const Window& w)
{
    char text[96];
    std::snprintf(text, sizeof text, "... %ld earlier lines are gone: the window keeps the last %d", w.dropped,
                  w.keep_most);
    std::vector<Cell> line;
    for (const char* p = text; *p; ++p) line.push_back({static_cast<uint8_t>(*p), w.attr});
    return line;
}

// The lines a window can show: the marker, the kept lines, then its inside.
int view_lines(const Window& w)
{
    // The inside always counts in full, so the result is never less than inner_rows().
    return (w.dropped > 0 ? 1 : 0) + static_cast<int>(w.kept.size()) + w.inner_rows();
}

// The inside of a window whose view is moved back over its kept lines.
void compose_view_back(const Window& w)
{
    const int marker = w.dropped > 0 ? 1 : 0;
    const int kept = static_cast<int>(w.kept.size());
    const int first = view_lines(w) - w.inner_rows() - w.view_back;
    const int top = w.top + w.inset(), left = w.left + w.inset();
    for (int r = 0; r < w.inner_rows(); ++r) {
        const int line = first + r;
        std::vector<Cell> marker_line;
        const std::vector<Cell>* cells = nullptr;
        if (line < marker) {
            marker_line = dropped_marker(w);
            cells = &marker_line;
        } else if (line < marker + kept) {
            cells = &w.kept[line - marker];
        }
        for (int c = 0; c < w.inner_cols(); ++c) {
            // Kept lines were stored without trailing blanks, so this fills what lies past their
            // end.
            Cell cell{toolkit.fill_char, w.attr};
            // A null `cells` means the line is still in the window itself and is read from there,
            // skipping the border.
            if (cells && c < static_cast<int>(cells->size())) cell = (*cells)[c];
            else if (!cells) cell = w.cells[(line - marker - kept + w.inset()) * w.width() + c + w.inset()];
            screen.shown[top + r][left + c] = cell;
        }
    }
}

// Rebuilds `shown` from nothing, bottom window first, so that later windows cover earlier ones and
// their shadows. Nothing else writes to `shown`.
void compose()
{
    std::memcpy(screen.shown, screen.desktop, sizeof screen.shown);
    for (const Window& w : screen.windows) {
        for (int r = 0; r < w.height(); ++r)
            for (int c = 0; c < w.width(); ++c)
                screen.shown[w.top + r][w.left + c] = w.cells[r * w.width() + c];
        if (w.view_back > 0) compose_view_back(w);
        if (w.shadow < 0) continue;
        // Two columns to the right and one row below take the shadow colour.
        auto shade = [&](int r, int c) {
            // Only the colour changes, so the characters below stay readable. A shadow may run
            // past the screen edge, unlike the window, and is cut here.
            if (r < SCREEN_ROWS && c < SCREEN_COLS) screen.shown[r][c].attr = static_cast<uint8_t>(w.shadow);
        };
        // The shadow is offset to look cast: a window on rows 5 to 8, columns 10 to 20, shades
        // columns 21 and 22 on rows 6 to 9 and columns 12 to 20 on row 9.
        for (int r = w.top + 1; r <= w.bottom + 1; ++r) {
            shade(r, w.right + 1);
            shade(r, w.right + 2);
        }
        for (int c = w.left + 2; c <= w.right; ++c) shade(w.bottom + 1, c);
    }
}

void present()
{
    compose();
    if (!screen.backend) return;
    // win_print measures its pause from here, so any display of the screen postpones the next one
    // made by printing.
    screen.last_shown = std::chrono::steady_clock::now();
    int row = 0, col = 0;
    // The cursor is kept relative to the inside of the window, while the backend wants screen
    // positions.
    if (const Window* w = active()) {
        row = w->top + w->inset() + w->row;
        col = w->left + w->inset() + w->col;
    }
    screen.backend->present(screen.shown, row, col, screen.cursor_visible);
}

void draw_border(Window& w)
{
    if (w.border == 5) return;
    const BorderGlyphs& g = border_glyphs[w.border];
    // The loops leave out the four corners, which are set at the end.
    int bottom = w.height() - 1, right = w.width() - 1;
    auto put = [&](int r, int c, uint8_t ch) { w.at(r, c) = {ch, w.border_attr}; };
    for (int c = 1; c < right; ++c) {
        put(0, c, g.top);
        put(bottom, c, g.bottom);
    }
    for (int r = 1; r < bottom; ++r) {
        put(r, 0, g.left);
        put(r, right, g.right);
    }
    put(0, 0, g.tl);
    put(0, right, g.tr);
    put(bottom, 0, g.bl);
    put(bottom, right, g.br);
}

void clear_inner_row(Window& w, int r)
{
    for (int c = 0; c < w.inner_cols(); ++c) w.inner(r, c) = {toolkit.fill_char, w.attr};
}

// Writes text at (row, col) inside the border, cut at the border.
void put_text(Window& w, int row, int col, uint8_t attr, const char* text)
{
    if (row < 0 || row >= w.inner_rows() || !text) return;
    for (const char* p = text; *p; ++p, ++col) {
        // Text starting left of the inside loses its beginning: "Hello" at column -2 writes "llo"
        // from column 0. The window's cursor does not move.
        if (col >= w.inner_cols()) break;
        if (col >= 0) w.inner(row, col) = {static_cast<uint8_t>(*p), attr};
    }
}

// The top line of the inside, about to scroll out, among the kept lines.
void keep_top_line(Window& w)
{
    // The cells of a row are adjacent, so a pointer pair covers the whole inside row.
    std::vector<Cell> line(&w.inner(0, 0), &w.inner(0, 0) + w.inner_cols());
    while (!line.empty() && line.back().ch == toolkit.fill_char && line.back().attr == w.attr) line.pop_back();
    w.kept.push_back(std::move(line));
    // At the limit each new line pushes out the oldest, which from then on is only counted for the
    // marker.
    if (static_cast<int>(w.kept.size()) > w.keep_most) {
        w.kept.pop_front();
        ++w.dropped;
    }
}

void scroll_up(Window& w)
{
    // Must come before the copying, which overwrites the top row.
    if (w.keep_most > 0) keep_top_line(w);
    for (int r = 1; r < w.inner_rows(); ++r)
        for (int c = 0; c < w.inner_cols(); ++c) w.inner(r - 1, c) = w.inner(r, c);
    clear_inner_row(w, w.inner_rows() - 1);
}

void new_line(Window& w)
{
    w.col = 0;
    // On the last row the cursor stays put and the contents move up instead.
    if (++w.row >= w.inner_rows()) {
        w.row = w.inner_rows() - 1;
        scroll_up(w);
    }
}

void print_char(Window& w, uint8_t ch)
{
    // After a full row the column rests at inner_cols() and wraps only with the next character, so
    // a line that exactly fills the row followed by a newline advances one row, not two.
    if (w.col >= w.inner_cols()) new_line(w);   // wrap at the right border
    w.inner(w.row, w.col) = {ch, w.attr};
    ++w.col;
}

// The caller must have checked that key_count is above zero.
int key_queue_pop()
{
    int key = screen.keys[screen.key_head];
    screen.key_head = (screen.key_head + 1) % KEY_QUEUE_SIZE;
    --screen.key_count;
    return key;
}

}  // namespace

// ---- start-up -------------------------------------------------------------

int screen_start_terminal(TerminalUse use, std::string* error)
{
    // Ends a running backend first, so two are never active together. The windows and desktop are
    // kept, and on failure no backend is left running.
    screen_end();
    const Backend* b = terminal_backend(use, error);
    if (!b) return -1;
    screen.backend = b;
    present();
    return 0;
}

void screen_start_memory(const char* key_script)
{
    screen_end();
    // Drops windows, queued keys and handles, so each test begins from the same state. The backend
    // must have ended before this, since its pointer is lost here.
    screen = Screen{};
    screen.backend = memory_backend(key_script);
    compose();
}

void memory_keys_add(const char* key_script)
{
    memory_backend_add(key_script);
}

void screen_end()
{
    if (!screen.backend) return;
    const Backend* b = screen.backend;
    // Cleared before end() runs; a second call then finds nothing to do.
    screen.backend = nullptr;
    b->end();
}

bool screen_running()
{
    return screen.backend != nullptr;
}

void screen_refresh()
{
    present();
}

void screen_beep()
{
    if (screen.backend) screen.backend->beep();
}

// ---- the whole screen -----------------------------------------------------

ScreenImage screen_copy()
{
    // The copy holds the windows as well as the desktop, row after row.
    compose();
    return ScreenImage(&screen.shown[0][0], &screen.shown[0][0] + SCREEN_ROWS * SCREEN_COLS);
}

void screen_paste(const ScreenImage& image)
{
    size_t n = std::min(image.size(), static_cast<size_t>(SCREEN_ROWS * SCREEN_COLS));
    // The image goes into the desktop layer, so open windows still cover it. A shorter image
    // leaves the remaining cells as they were.
    std::copy_n(image.begin(), n, &screen.desktop[0][0]);
    present();
}

void screen_clear(int attr)
{
    for (auto& row : screen.desktop)
        for (Cell& cell : row) cell = {' ', static_cast<uint8_t>(attr)};
    present();
}

Cell screen_cell(int row, int col)
{
    // Positions off the screen give an empty cell instead of an error.
    if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS) return {};
    compose();
    return screen.shown[row][col];
}

std::string screen_text()
{
    compose();
    std::string text;
    for (auto& row : screen.shown) {
        // Glyphs can take several bytes, so a position in the text is not a screen column.
        for (const Cell& cell : row) text += cp437_glyph(cell.ch);
        text += '\n';
    }
    return text;
}

std::string screen_attrs()
{
    compose();
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (auto& row : screen.shown) {
        for (const Cell& cell : row) {
            // Two digits per cell, background first: 0x4F becomes "4f".
            text += hex[cell.attr >> 4];
            text += hex[cell.attr & 15];
        }
        text += '\n';
    }
    return text;
}

void cursor_show(bool visible)
{
    // Takes effect when the screen is next shown.
    screen.cursor_visible = visible;
}

// ---- windows --------------------------------------------------------------

int win_open(int top, int left, int bottom, int right, int border, int border_attr, int window_attr)
{
    if (top < 0 || left < 0 || bottom >= SCREEN_ROWS || right >= SCREEN_COLS) return 0;
    if (border < 0 || border > 5) return 0;
    int inset = border == 5 ? 0 : 1;
    // The inside needs at least one cell, so a bordered window must be 3 x 3 or larger and a
    // borderless one 1 x 1. The clamping in win_gotoxy relies on this.
    if (bottom - top + 1 < 2 * inset + 1 || right - left + 1 < 2 * inset + 1) return 0;
    Window w;
    w.handle = screen.next_handle++;
    w.top = top;
    w.left = left;
    w.bottom = bottom;
    w.right = right;
    w.border = border;
    w.border_attr = static_cast<uint8_t>(border_attr);
    w.attr = static_cast<uint8_t>(window_attr);
    w.cells.assign(w.width() * w.height(), Cell{toolkit.fill_char, w.attr});
    draw_border(w);
    // The new window becomes the active one, but it is not shown until something presents the
    // screen.
    screen.windows.push_back(std::move(w));
    return screen.windows.back().handle;
}

int win_close()
{
    if (screen.windows.empty()) return -1;
    // Closes whichever window is active; to close another one, raise it with win_activate first.
    screen.windows.pop_back();
    present();
    return 0;
}

int win_activate(int handle)
{
    auto it = std::find_if(screen.windows.begin(), screen.windows.end(),
                           [handle](const Window& w) { return w.handle == handle; });
    if (it == screen.windows.end()) return -1;
    // Moves one window to the top and keeps the order of the others: raising B in A B C D gives A
    // C D B.
    std::rotate(it, it + 1, screen.windows.end());
    return 0;
}

int win_active()
{
    const Window* w = active();
    return w ? w->handle : 0;
}

void win_title(const char* text, int place, int attr)
{
    Window* w = active();
    if (!w || w->border == 5 || !text) return;
    // Wipes the previous title, and with it any bottom title, so win_title_bottom has to come
    // after this call.
    draw_border(*w);
    int room = w->width() - 2;
    std::string title = keep_end(text, std::max(0, room));
    int len = static_cast<int>(title.size());
    // The corners are left alone: in a window 20 wide, room is 18 and a centred title of 9 starts
    // at 1 + 9 / 2 = 5.
    int col = place == TITLE_CENTRE ? 1 + (room - len) / 2 : place == TITLE_RIGHT ? 1 + room - len : 1;
    for (int i = 0; i < len; ++i) w->at(0, col + i) = {static_cast<uint8_t>(title[i]), static_cast<uint8_t>(attr)};
}

void win_title_bottom(const char* text, int col, int attr)
{
    Window* w = active();
    if (!w || w->border == 5 || !text) return;
    int bottom = w->height() - 1;
    // `col` counts from the window's left edge; text falling on or beyond either corner is cut.
    for (int i = 0; text[i] && col + i < w->width() - 1; ++i)
        if (col + i >= 1) w->at(bottom, col + i) = {static_cast<uint8_t>(text[i]), static_cast<uint8_t>(attr)};
}

void win_shadow(int attr)
{
    // The mask makes the value 0 to 255, so this call switches a shadow on or recolours it.
    if (Window* w = active()) w->shadow = attr & 0xFF;
}

void win_write(int row, int col, int attr, const char* text)
{
    if (Window* w = active()) put_text(*w, row, col, static_cast<uint8_t>(attr), text);
}

void win_write_centred(int row, int attr, const char* text)
{
    Window* w = active();
    if (!w || !text) return;
    int len = static_cast<int>(std::strlen(text));
    // Text wider than the inside starts at column 0 and loses its end.
    put_text(*w, row, std::max(0, (w->inner_cols() - len) / 2), static_cast<uint8_t>(attr), text);
}

void win_write_right(int row, int col, int attr, const char* text)
{
    Window* w = active();
    if (!w || !text) return;
    int len = static_cast<int>(std::strlen(text));
    // The last character lands on col - 2: col 20 with 5 characters starts at 14 and ends at 18.
    put_text(*w, row, col - 2 - len + 1, static_cast<uint8_t>(attr), text);
}

void win_print(const char* text)
{
    Window* w = active();
    if (!w || !text) return;
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '\n': new_line(*w); break;
        case '\r': w->col = 0; break;
        case '\a': screen_beep(); break;
        case '\t': {
            int width = toolkit.tab_width > 0 ? toolkit.tab_width : 1;
            // Advances to the next multiple of the tab width: from column 5 with width 8 it prints
            // 3 blanks. A tab stops at the right border and does not wrap.
            int n = width - w->col % width;
            for (int i = 0; i < n && w->col < w->inner_cols(); ++i) print_char(*w, ' ');
            break;
        }
        default: print_char(*w, static_cast<uint8_t>(*p));
        }
    }
    // New output brings a view that was moved back to the newest lines.
    w->view_back = 0;
    // The last lines of a burst may stay unseen until a key read, screen_refresh or a later print
    // shows them.
    if (std::chrono::steady_clock::now() - screen.last_shown >= PRINT_FRAME) present();
}

void win_keep_lines(int most)
{
    if (Window* w = active()) {
        w->keep_most = std::max(0, most);
        // A lower limit discards the oldest lines at once, and the marker counts them like lines
        // lost by scrolling.
        while (static_cast<int>(w->kept.size()) > w->keep_most) {
            w->kept.pop_front();
            ++w->dropped;
        }
    }
}

int win_kept_lines()
{
    const Window* w = active();
    return w ? static_cast<int>(w->kept.size()) : 0;
}

bool win_scroll_key(int key)
{
    Window* w = active();
    if (!w) return false;
    const int page = w->inner_rows();
    int back = w->view_back;
    switch (key) {
    case KEY_UP: ++back; break;
    case KEY_DOWN: --back; break;
    case KEY_PGUP: back += page; break;
    case KEY_PGDN: back -= page; break;
    // Deliberately too far; the clamp below cuts it to the oldest line.
    case KEY_HOME: back = view_lines(*w); break;
    case KEY_END: back = 0; break;
    default: return false;
    }
    // The limit is the marker plus the kept lines: with a marker and 10 kept lines the view moves
    // back 0 to 11. This keeps the first line shown from going below 0.
    w->view_back = std::clamp(back, 0, view_lines(*w) - page);
    present();
    // True even when the view was already at its end, since the key has been used.
    return true;
}

void win_gotoxy(int row, int col)
{
    Window* w = active();
    if (!w) return;
    w->row = std::clamp(row, 0, w->inner_rows() - 1);
    w->col = std::clamp(col, 0, w->inner_cols() - 1);
}

// Gives 0, 0 when no window is open, as does win_cursor_screen.
void win_cursor(int* row, int* col)
{
    const Window* w = active();
    *row = w ? w->row : 0;
    *col = w ? w->col : 0;
}

void win_cursor_screen(int* row, int* col)
{
    const Window* w = active();
    *row = w ? w->top + w->inset() + w->row : 0;
    *col = w ? w->left + w->inset() + w->col : 0;
}

void win_clear()
{
    Window* w = active();
    if (!w) return;
    // Only the inside is cleared, in the current attribute; the border, title and kept lines stay.
    for (int r = 0; r < w->inner_rows(); ++r) clear_inner_row(*w, r);
    w->row = w->col = 0;
}

bool win_point(int screen_row, int screen_col, int* row, int* col)
{
    const Window* w = active();
    if (!w) return false;
    int r = screen_row - w->top - w->inset(), c = screen_col - w->left - w->inset();
    // A press on the border or outside leaves row and col untouched.
    if (r < 0 || r >= w->inner_rows() || c < 0 || c >= w->inner_cols()) return false;
    *row = r;
    *col = c;
    return true;
}

int win_rows()
{
    const Window* w = active();
    // Without a window the whole screen counts as the inside.
    return w ? w->inner_rows() : SCREEN_ROWS;
}

int win_cols()
{
    const Window* w = active();
    return w ? w->inner_cols() : SCREEN_COLS;
}

int win_attr()
{
    const Window* w = active();
    return w ? w->attr : 0x07;
}

void win_set_attr(int attr)
{
    // Applies to later printing and clearing; cells already written keep their colours.
    if (Window* w = active()) w->attr = static_cast<uint8_t>(attr);
}

// ---- keys -----------------------------------------------------------------

namespace {

// F1 shows help (when a help service is installed) and is then used up.
bool help_taken(int key)
{
    if (key != KEY_F1 || !toolkit.help_hook) return false;
    toolkit.help_hook();
    return true;
}

}  // namespace

int key_read_mouse()
{
    for (;;) {
        int key;
        if (screen.key_count > 0) {
            // Pushed keys come before any from the backend, and the screen is shown only when a
            // real key has to be waited for.
            key = key_queue_pop();
        } else {
            if (!screen.backend) return KEY_BREAK;   // nothing can deliver a key
            present();
            key = screen.backend->read_key();
        }
        if (!help_taken(key)) return key;
    }
}

int key_read()
{
    for (;;) {
        int key = key_read_mouse();
        if (!is_mouse_key(key)) return key;
        key = mouse_press_key(key);
        // The help check is repeated because a mouse press may have been turned into F1 just now;
        // a press that maps to no key is skipped.
        if (key != 0 && !help_taken(key)) return key;
    }
}

int key_push(int key)
{
    if (screen.key_count >= KEY_QUEUE_SIZE) return -1;
    // The slot behind the newest key: with the head on the last slot and one key queued, the next
    // goes to slot 0. A full queue refuses the key, so the older ones survive.
    screen.keys[(screen.key_head + screen.key_count) % KEY_QUEUE_SIZE] = key;
    ++screen.key_count;
    return 0;
}

bool keys_waiting()
{
    if (screen.key_count > 0) return true;
    if (!screen.backend) return false;
    // Shown here too, so a loop that only polls for keys still keeps its screen up to date.
    present();
    return screen.backend->key_waiting();
}

// ---- code page 437 ---------------------------------------------------------

namespace {

// Indexed by the code page 437 byte, with the Unicode code point as value. All values fit in 16
// bits, so three UTF-8 bytes are enough for each.
constexpr uint16_t cp437_unicode[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Each character as a UTF-8 string, worked out once. The array starts zeroed and at most 3 of the
// 4 bytes are set, so every string is terminated.
struct GlyphTable {
    char utf8[256][4] = {};
    GlyphTable()
    {
        for (int i = 0; i < 256; ++i) {
            unsigned u = cp437_unicode[i];
            char* s = utf8[i];
            if (u < 0x80) {
                s[0] = static_cast<char>(u);
            } else if (u < 0x800) {
                // Six bits go into each following byte: 0x00E9 becomes C3 A9, and 0x2500 in the
                // branch below becomes E2 94 80.
                s[0] = static_cast<char>(0xC0 | (u >> 6));
                s[1] = static_cast<char>(0x80 | (u & 0x3F));
            } else {
                s[0] = static_cast<char>(0xE0 | (u >> 12));
                s[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                s[2] = static_cast<char>(0x80 | (u & 0x3F));
            }
        }
    }
};

}  // namespace

const char* cp437_glyph(uint8_t ch)
{
    // Built on the first call and kept for the rest of the program, so the returned pointers stay
    // valid.
    static const GlyphTable table;
    return table.utf8[ch];
}

char cp437_ascii(uint8_t ch)
{
    if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
    switch (ch) {
    case 0x00: return ' ';
    case 0x10: case 0x1A: case 0xAF: return '>';
    case 0x11: case 0x1B: case 0xAE: return '<';
    case 0x18: case 0x1E: return '^';
    case 0x19: case 0x1F: return 'v';
    case 0x07: case 0xF9: case 0xFA: return '*';
    case 0xB3: case 0xBA: return '|';
    case 0xC4: case 0xCD: return '-';
    case 0xB0: case 0xB1: case 0xB2: return '.';
    case 0xFF: return ' ';
    }
    if (ch >= 0xB3 && ch <= 0xDA) return '+';    // corners and junctions
    if (ch >= 0xDB && ch <= 0xDF) return '#';    // blocks
    return '?';
}

std::string keep_end(const std::string& text, size_t room)
{
    if (text.size() <= room) return text;
    // Keeps the tail: ten letters "abcdefghij" with room 6 become "...hij". With room 3 or less
    // the dots would leave no text, so the beginning is given instead.
    return room > 3 ? "..." + text.substr(text.size() - (room - 3)) : text.substr(0, room);
}

MonoLook mono_look(uint8_t attr)
{
    // The background has only three bits because the top bit means blinking.
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    MonoLook look;
    look.bold = (fg & 8) != 0;
    // Dark text on any background counts as reversed: 0x70 is reverse, while 0x4F is only bold.
    look.reverse = bg != 0 && (fg & 7) == 0;
    look.underline = (fg & 7) == 1;
    look.blink = (attr & 0x80) != 0;
    return look;
}

int bar_over(int bar_attr, int entry_attr)
{
    if (!toolkit.video.monochrome) return bar_attr;
    constexpr int REVERSED = 0x70;
    // Monochrome ignores the bar's own attribute but keeps the entry's brightness: entry 0x1F
    // gives 0x78 and 0x07 gives 0x70.
    return mono_look(static_cast<uint8_t>(entry_attr)).bold ? REVERSED | 0x08 : REVERSED;
}

uint8_t cp437_from_unicode(unsigned code)
{
    if (code >= 0x20 && code < 0x7F) return static_cast<uint8_t>(code);
    // The search begins at 0x80, so the symbols in the places below 0x20 are not found. For
    // example 0x00E9 gives 0x82, and a code without a match gives 0.
    for (int i = 0x80; i < 256; ++i)
        if (cp437_unicode[i] == code) return static_cast<uint8_t>(i);
    return 0;
}
