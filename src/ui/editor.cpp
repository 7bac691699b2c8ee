// The script editor: the line list, loading and saving scripts, and the
// editing loop that edits one line at a time through a toolkit field.
#include "ui/editor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/files.h"
#include "toolkit/form.h"
#include "toolkit/keyboard.h"
#include "toolkit/msgbox.h"
#include "toolkit/screen.h"
#include "toolkit/tkerror.h"
#include "ui/formula.h"
#include "ui/screens.h"

// Edits a script held in memory as a circular, doubly linked list of lines around a head node.
// edit_script loads the file, then repeats one cycle: draw the visible rows, run a single toolkit
// field on the cursor's row, write the rows back to the list, and act on the key that ended the
// field. The key hook decides which keys end the field and carries cursor column and insert mode
// over to the next one. The state is shared through lines, view and hook, so the order within a
// cycle matters: the list must hold the typed text before a key is acted on.
LineList lines;
// top and top_line name the same line, by index and by pointer, and must move together. Whatever
// frees that line has to set top_line anew.
EditorView view;

// ---------------------------------------------------------------------------
// The line list

Line* lines_head()
{
    // On first use the head is linked to itself. An empty list is then a ring of one node, so
    // inserting and deleting need no special case for either end.
    if (!lines.head.next) {
        lines.head.next = &lines.head;
        lines.head.prev = &lines.head;
    }
    return &lines.head;
}

// Gives the head itself when the list is empty.
Line* first_line()
{
    return lines_head()->next;
}

// A new unlinked line, or nullptr when memory runs out.
static Line* new_line(const std::string& text)
{
    // Compared by subtraction so that no sum can overflow; this relies on memory_used staying
    // within memory_limit. Only text counts towards the limit, not the nodes.
    if (text.size() > lines.memory_limit - lines.memory_used)
        return nullptr;
    Line* line = new (std::nothrow) Line;
    if (!line)
        return nullptr;
    // The node came from a non-throwing new, but copying the text can still throw; the node is
    // then released and the caller sees the same nullptr.
    try {
        line->text = text;
    } catch (const std::bad_alloc&) {
        delete line;
        return nullptr;
    }
    lines.memory_used += text.size();
    return line;
}

// The line must be unlinked already. Its present text size is given back, so a line's text must
// not be changed in place; replace_line exists for that, and otherwise memory_used would drift.
static void free_line(Line* line)
{
    lines.memory_used -= line->text.size();
    delete line;
}

// Passing the head inserts at the front, passing the head's prev appends at the end. On nullptr
// the list is unchanged.
Line* insert_line_after(Line* line, const std::string& text)
{
    lines_head();
    if (lines.count == MAX_EDIT_LINES)
        return nullptr;
    Line* added = new_line(text);
    if (!added)
        return nullptr;
    added->prev = line;
    added->next = line->next;
    // The old neighbour is reached through line->next, so this has to happen before that link is
    // overwritten.
    line->next->prev = added;
    line->next = added;
    lines.count++;
    return added;
}

// Must not be given the head. The result is the line before, which is the head when the first line
// was deleted.
Line* delete_line(Line* line)
{
    Line* previous = line->prev;
    previous->next = line->next;
    line->next->prev = previous;
    free_line(line);
    lines.count--;
    return previous;
}

Line* replace_line(Line* line, const std::string& text)
{
    // The new line is made before the old one is freed, so a failure leaves the list intact. Both
    // texts must fit for a moment: with 990 of 1000 used, swapping a 20-character line for one of
    // 15 is refused.
    Line* added = new_line(text);
    if (!added)
        return nullptr;
    added->prev = line->prev;
    added->next = line->next;
    line->prev->next = added;
    line->next->prev = added;
    free_line(line);
    return added;
}

// Reaching the head means the list ended before n steps were done, and gives nullptr; n = 0
// returns the line itself.
Line* lines_forward(Line* line, int n)
{
    Line* head = lines_head();
    for (; n > 0; n--) {
        line = line->next;
        if (line == head)
            return nullptr;
    }
    return line;
}

Line* lines_back(Line* line, int n)
{
    Line* head = lines_head();
    for (; n > 0; n--) {
        line = line->prev;
        if (line == head)
            return nullptr;
    }
    return line;
}

void clear_lines()
{
    Line* head = lines_head();
    // Pointers to lines kept elsewhere, view.top_line among them, are invalid after this.
    while (head->next != head)
        delete_line(head->next);
    lines.count = 0;
    lines.memory_used = 0;
}

// ---------------------------------------------------------------------------
// Loading and saving

std::string expand_editor_tabs(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Measured on the expanded output, so earlier tabs count with their full width. A tab that
        // already stands on a stop adds EDIT_TAB spaces.
        if (ch == '\t')
            out.append(EDIT_TAB - out.size() % EDIT_TAB, ' ');
        else
            out += ch;
    }
    return out;
}

std::string resolve_user_file(const std::string& name)
{
    // When nothing matches, the name is kept as typed and becomes the path of a new script.
    std::string found = find_file_nocase(name);
    return found.empty() ? name : found;
}

static std::string system_error(const char* what, const char* path, int error)
{
    return std::string(what) + " " + path + ": " + strerror(error);
}

// Appends one loaded line (CR LF ends taken as LF, tabs expanded).
static bool append_loaded(std::string& text, std::string* error)
{
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (lines.count == MAX_EDIT_LINES) {
        *error = "The script has too many lines to edit";
        return false;
    }
    // The head's prev is the last line, so this appends.
    if (!insert_line_after(lines_head()->prev, expand_editor_tabs(text))) {
        *error = "Not enough memory to load the script";
        return false;
    }
    // The caller goes on collecting the next line in the same string.
    text.clear();
    return true;
}

// Returns 0 with an empty list for a file that does not exist, and -1 with error set and the list
// emptied for any failure.
int load_script_lines(const char* path, std::string* error)
{
    clear_lines();
    struct stat st;
    if (stat(path, &st) != 0) {
        if (errno == ENOENT)
            return 0;                  // a new script
        *error = system_error("Cannot read", path, errno);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = system_error("Cannot read", path, EISDIR);
        return -1;
    }
    FILE* file = fopen(path, "rb");
    if (!file) {
        *error = system_error("Cannot read", path, errno);
        return -1;
    }
    // Lives outside the read loop because a line may span two chunks.
    std::string text;
    char chunk[8192];
    bool ok = true;
    size_t got;
    while (ok && (got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        for (size_t i = 0; ok && i < got; i++) {
            if (chunk[i] == '\n') {
                ok = append_loaded(text, error);
            } else if (chunk[i] == '\0') {
                *error = std::string(path) + " is not a text file";
                ok = false;
            } else {
                text += chunk[i];
            }
        }
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    if (ok && ferror(file)) {
        *error = system_error("Cannot read", path, errno);
        ok = false;
    }
    fclose(file);
    // "a\nb" and "a\nb\n" both load as two lines, since text is empty after a final line feed.
    if (ok && !text.empty())
        ok = append_loaded(text, error);   // a last line without its line feed
    if (!ok) {
        clear_lines();
        return -1;
    }
    return 0;
}

// Follows symbolic links to the file they finally name (which need not exist).
static std::string link_target(const std::string& path)
{
    std::string target = path;
    // The bound ends the walk when links point at each other in a circle.
    for (int depth = 0; depth < 40; depth++) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        // readlink does not terminate its result, so the buffer is cut to n below. A reported size
        // of 0 gets a buffer of 4096 instead.
        std::string link(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
        ssize_t n = readlink(target.c_str(), link.data(), link.size());
        if (n <= 0)
            break;
        link.resize(n);
        size_t slash = target.rfind('/');
        // A relative link counts from the directory of the link itself: /a/b/x pointing to y gives
        // /a/b/y.
        if (link[0] == '/' || slash == std::string::npos)
            target = link;
        else
            target = target.substr(0, slash + 1) + link;
    }
    return target;
}

// write may take only part of the text, so it is called until all is done. On -1 errno still holds
// the cause, which save_script_lines reads.
static int write_all(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += n;
    }
    return 0;
}

std::string script_lines_text()
{
    std::string text;
    for (Line* line = first_line(); line != lines_head(); line = line->next) {
        size_t end = line->text.find_last_not_of(" \t\r\n");
        if (end != std::string::npos)
            text.append(line->text, 0, end + 1);
        text += '\n';
    }
    return text;
}

int save_script_lines(const char* path, std::string* error)
{
    std::string target = link_target(path);
    struct stat st;
    bool exists = stat(target.c_str(), &st) == 0;
    if (exists && (S_ISDIR(st.st_mode) || access(target.c_str(), W_OK) != 0)) {
        *error = system_error("Cannot save", path, S_ISDIR(st.st_mode) ? EISDIR : errno);
        return -1;
    }
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    std::string text = script_lines_text();
    size_t slash = target.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1))
        + ".kel-save-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        *error = system_error("Cannot save", path, errno);
        return -1;
    }
    int failure = 0;
    if (fchmod(fd, mode) != 0 || write_all(fd, text) != 0 || fsync(fd) != 0)
        failure = errno;
    if (close(fd) != 0 && !failure)
        failure = errno;
    if (!failure && rename(temp.c_str(), target.c_str()) != 0)
        failure = errno;
    if (failure) {
        unlink(temp.c_str());
        *error = system_error("Cannot save", path, failure);
        return -1;
    }
    return 0;
}


// ---------------------------------------------------------------------------
// The editing loop

namespace {

constexpr int KEY_PAD_ENTER = 0xE00D;
constexpr int KEY_ALT_I = 0x1700;
constexpr int KEY_ALT_D = 0x2000;

constexpr int TEXT_ATTR = 0x1F;
constexpr int EDIT_HELP = 40;
constexpr uint8_t LIGHT_SHADE = 0xB0;
constexpr const char* NO_MEMORY = "Not enough memory for this change";
constexpr const char* NO_ROOM = "The script cannot have more lines";

// Why a line could not be added.
const char* refusal()
{
    // Told from the line count alone, so it has to be asked before the count changes again.
    return lines.count == MAX_EDIT_LINES ? NO_ROOM : NO_MEMORY;
}

// What the key hook keeps between its calls.
struct HookState {
    int key = 0;               // the key that ended the field
    bool insert = false;       // the field's insert mode, followed key by key
    int pending_rights = 0;    // cursor steps still to hand to the field
    bool pending_insert = false;
};
// Global because the hook's only parameter is the end flag.
HookState hook;

void editor_message(const std::string& text)
{
    error_box(text.c_str());
}

// The editor's window and its key line.
constexpr int BORDER_ATTR = 0x1E;
// The title is null here; edit_script sets it in a copy.
constexpr WindowRecord EDITOR_WINDOW = {2, 1, 23, 78, BORDER_ATTR, TEXT_ATTR, 1, 2, nullptr};
constexpr KeyLabel EDITOR_KEYS[] = {
    {"[F1]=Help", LabelPlace::AT, 1, KEY_LINE_ATTR},
    {"[F3]=Save", LabelPlace::AT, 15, KEY_LINE_ATTR},
    {"[F7]=Formula Builder", LabelPlace::AT, 30, KEY_LINE_ATTR},
    {"[ESC]=Quit", LabelPlace::RIGHT, 0, KEY_LINE_ATTR},
    {},
};

constexpr int MODE_COL = 57;   // INS or OVR on the key line, between its labels

// The line at screen row `row` (row < shown).
Line* line_at_row(int row)
{
    return lines_forward(view.top_line, row);
}

// Text past the columns the window shows.
bool has_hidden_tail(const Line* line)
{
    return line->text.find_first_not_of(' ', EDIT_COLS) != std::string::npos;
}

// The typing mode on the key line.
void show_mode(bool insert)
{
    if (view.key_line == 0 || win_activate(view.key_line) != 0)
        return;
    win_write(0, MODE_COL, KEY_LINE_ATTR, insert ? "INS" : "OVR");
    win_activate(view.window);
}

void fill_screen_buffer()
{
    Line* line = view.top_line;
    for (int row = 0; row < EDIT_ROWS; row++) {
        std::string text;
        if (row < view.shown && line != lines_head()) {
            text = line->text.substr(0, EDIT_COLS);
            line = line->next;
        }
        // Each row is exactly EDIT_COLS characters, as the field edits it in place and
        // write_back_rows reads that many.
        text.resize(EDIT_COLS, ' ');
        memcpy(view.screen[row], text.data(), EDIT_COLS);
        view.screen[row][EDIT_COLS] = '\0';
    }
}

// The rows of the buffer on the screen, light shade below the text.
void draw_rows()
{
    fill_screen_buffer();
    const char later[] = {static_cast<char>(FIELD_LATER_MARK), '\0'};
    Line* line = view.top_line;
    for (int row = 0; row < view.shown; row++, line = line->next) {
        win_write(row, 0, TEXT_ATTR, view.screen[row]);
        if (has_hidden_tail(line))
            win_write(row, EDIT_COLS - 1, TEXT_ATTR, later);
    }
    const std::string shade(EDIT_COLS, static_cast<char>(LIGHT_SHADE));
    for (int row = view.shown; row < EDIT_ROWS; row++)
        win_write(row, 0, TEXT_ATTR, shade.c_str());
    view.redraw = false;
}

// The shown rows back into the list: the first 76 columns of each line
// are the row's, the rest of a longer line stays.
bool write_back_rows()
{
    Line* line = view.top_line;
    for (int row = 0; row < view.shown && line != lines_head(); row++) {
        std::string text(view.screen[row], EDIT_COLS);
        if (line->text.size() > EDIT_COLS)
            text.append(line->text, EDIT_COLS, std::string::npos);
        // Unchanged lines are left alone. A short line such as "abc" differs from its padded row
        // the first time and is stored padded.
        if (text != line->text) {
            Line* replaced = replace_line(line, text);
            if (!replaced)
                return false;
            // replace_line has freed the old line, so the view must point to its successor.
            if (line == view.top_line)
                view.top_line = replaced;
            line = replaced;
        }
        line = line->next;
    }
    return true;
}

// Needs top > 0, or top_line would become the head.
void view_up_one()
{
    view.top--;
    view.top_line = view.top_line->prev;
    view.redraw = true;
}

void view_down_one()
{
    view.top++;
    view.top_line = view.top_line->next;
    view.redraw = true;
}

void cursor_down()
{
    // Moves within the shown rows first, then scrolls; on the last line of the script it does
    // nothing.
    if (view.cursor_row + 1 < view.shown)
        view.cursor_row++;
    else if (view.top + view.shown < lines.count)
        view_down_one();
}

// Enter in insert mode: the text before the cursor stays (padded), the rest
// of the line, its unseen tail included, becomes a new line below.
bool split_line(Line* line, int column)
{
    std::string first_part = line->text.substr(0, column);
    first_part.resize(EDIT_COLS, ' ');
    std::string rest = column < static_cast<int>(line->text.size()) ? line->text.substr(column) : "";
    // The lower half is added first because it can be deleted again if replacing the upper half
    // fails, which leaves the script as it was.
    Line* second = insert_line_after(line, rest);
    if (!second)
        return false;
    Line* first = replace_line(line, first_part);
    if (!first) {
        delete_line(second);
        return false;
    }
    if (line == view.top_line)
        view.top_line = first;
    // Recomputed at once, since cursor_down runs next and would otherwise not see a new line at
    // the bottom of a short script.
    view.shown = std::min<int>(EDIT_ROWS, lines.count - view.top);
    view.redraw = true;
    return true;
}

void delete_current_line()
{
    Line* previous = delete_line(line_at_row(view.cursor_row));
    view.redraw = true;
    if (view.cursor_row != 0)
        return;
    // The top line itself is gone. With lines above, the view moves up onto the previous one;
    // otherwise it takes the new first line, or the head if none is left, and edit_script then
    // adds a blank line.
    if (view.top > 0) {
        view.top--;
        view.top_line = previous;
    } else {
        view.top_line = first_line();
    }
}

bool insert_blank_line()
{
    if (!insert_line_after(line_at_row(view.cursor_row), std::string(EDIT_COLS, ' ')))
        return false;
    view.redraw = true;
    // Compared with EDIT_ROWS and not view.shown, which does not yet count the new line.
    if (view.cursor_row + 1 < EDIT_ROWS)
        view.cursor_row++;
    else
        view_down_one();
    return true;
}

// One key of the editing loop.  Returns false when the editor is to close.
bool act_on_key(int key, const std::string& path)
{
    switch (key) {
    case KEY_ESC:
        if (script_lines_text() == view.saved_text)
            return false;
        switch (ask_save_changes(path)) {
        case 'Y': return act_on_key(KEY_F3, path);
        case 'N': return false;
        default: return true;   // back to the text
        }
    case KEY_F3: {
        std::string error;
        if (save_script_lines(path.c_str(), &error) == 0)
            return false;
        editor_message(error + "\nThe text is still in the editor.");
        return true;
    }
    case KEY_UP:
        if (view.cursor_row > 0)
            view.cursor_row--;
        else if (view.top > 0)
            view_up_one();
        return true;
    case KEY_DOWN:
        cursor_down();
        return true;
    case KEY_ENTER:
    case KEY_PAD_ENTER:
        if (view.insert_mode && !split_line(line_at_row(view.cursor_row), view.cursor_col)) {
            editor_message(refusal());
            return true;
        }
        view.cursor_col = 0;
        // On the last line Enter opens a new one in either mode, so that a
        // script can be typed line after line.
        if (view.top + view.cursor_row + 1 < lines.count)
            cursor_down();
        else if (!insert_blank_line())
            editor_message(refusal());
        return true;
    case KEY_PGUP:
        if (view.top > 0) {
            int steps = std::min<int>(view.top, EDIT_ROWS);
            view.top -= steps;
            view.top_line = lines_back(view.top_line, steps);
            view.redraw = true;
        }
        return true;
    case KEY_PGDN:
        if (view.top + EDIT_ROWS < lines.count) {
            view.top += EDIT_ROWS;
            view.top_line = lines_forward(view.top_line, EDIT_ROWS);
            view.redraw = true;
        }
        return true;
    case KEY_CTRL_HOME:
        view.cursor_row = 0;
        view.cursor_col = 0;
        return true;
    case KEY_CTRL_END:
        view.cursor_row = view.shown - 1;
        view.cursor_col = EDIT_COLS - 1;
        return true;
    case KEY_ALT_I:
        if (!insert_blank_line())
            editor_message(refusal());
        return true;
    case KEY_ALT_D:
        delete_current_line();
        return true;
    default:
        return true;
    }
}

int field_column()
{
    int row = 0;
    int col = 0;
    win_cursor(&row, &col);
    return col;
}

// The key ends the field: the editor acts on it and the field gets
// nothing, so that keys such as Ctrl-End keep no meaning of the field's.
int end_field(int* end, int key)
{
    hook.key = key;
    view.cursor_col = static_cast<uint16_t>(field_column());
    view.insert_mode = hook.insert;
    // Makes the hook restore column and insert mode when the next field starts.
    view.reposition = true;
    *end = 1;
    return 0;
}

// Types a built formula through the key queue into the field.
void type_formula(const std::string& text)
{
    for (char ch : text) {
        if (key_push(key_from_byte(static_cast<unsigned char>(ch))) != 0) {
            editor_message("The formula does not fit into the key queue");
            return;
        }
    }
}

// Edits the line at the cursor row in one field; the key that ended it.
int edit_current_line()
{
    int result = 0;
    char format[EDIT_COLS + 1];
    memset(format, '*', EDIT_COLS);
    format[EDIT_COLS] = '\0';
    hook.key = KEY_ESC;
    if (form_begin(TEXT_ATTR, TEXT_ATTR) != 0
        || form_field(view.cursor_row, 0, view.screen[view.cursor_row], format, 0, 0, nullptr, EDIT_HELP) != 0
        || form_field_continues(has_hidden_tail(line_at_row(view.cursor_row))) != 0
        || form_key_hook(editor_key_hook, &result) != 0)
        show_toolkit_error();
    int16_t rc = form_run();
    if (rc < 0)
        show_toolkit_error();
    return rc == 1 ? KEY_ESC : hook.key;
}

}  // namespace

int editor_key_hook(int* end)
{
    // The field starts at column 0 in overwrite mode: the remembered column
    // and mode are handed to it as Right and Ins keys, one per call.
    if (view.reposition) {
        view.reposition = false;
        hook.insert = false;
        hook.pending_rights = view.cursor_col;
        hook.pending_insert = view.insert_mode;
    }
    if (hook.pending_rights > 0) {
        hook.pending_rights--;
        return KEY_RIGHT;
    }
    if (hook.pending_insert) {
        hook.pending_insert = false;
        hook.insert = true;
        return KEY_INS;
    }
    for (;;) {
        show_mode(hook.insert);
        int key = toolkit_key();
        int file_row = view.top + view.cursor_row;
        switch (key) {
        case KEY_UP:
            if (file_row == 0)
                continue;
            return end_field(end, key);
        case KEY_DOWN:
            if (file_row + 1 >= lines.count)
                continue;
            return end_field(end, key);
        case KEY_ALT_D:
        case KEY_ALT_I:
        case KEY_PGUP:
        case KEY_PGDN:
        case KEY_CTRL_HOME:
        case KEY_CTRL_END:
        case KEY_ENTER:
        case KEY_PAD_ENTER:
        case KEY_F3:
        case KEY_ESC:   // the line's edits are kept for the question about saving
            return end_field(end, key);
        case KEY_TAB:
            hook.pending_rights = EDIT_TAB - 1;   // the field stops at its last column
            return KEY_RIGHT;
        case KEY_F7:
            if (std::optional<std::string> text = pick_formula())
                type_formula(*text);
            continue;
        case KEY_INS:
            hook.insert = !hook.insert;
            return key;
        default:
            return key;
        }
    }
}

int edit_script(const char* file_name)
{
    std::string path = resolve_user_file(file_name);
    std::string error;
    if (load_script_lines(path.c_str(), &error) != 0) {
        editor_message(error);
        return 0;
    }
    view = EditorView{};
    hook = HookState{};
    view.saved_text = lines.count == 0 ? "\n" : script_lines_text();   // shown as one blank line
    view.key_line = open_key_line(EDITOR_KEYS);
    std::string title = " Editing " + path + " ";
    WindowRecord window = EDITOR_WINDOW;
    window.title = title.c_str();
    view.window = open_window(window);
    view.top_line = first_line();
    toolkit.tab_width = 8;
    // The toolkit's buttons would type Enter (splitting the line) and Esc
    // (leaving without saving) where the user merely clicks: here only the
    // middle button does something, it asks for help.
    mouse_buttons(0, 0, KEY_F1);

    bool open = true;
    while (open) {
        view.shown = std::min<int>(EDIT_ROWS, lines.count - view.top);
        if (view.shown == 0) {
            Line* blank = insert_line_after(lines_head(), std::string(EDIT_COLS, ' '));
            if (!blank) {
                editor_message(NO_MEMORY);
                break;
            }
            view.top = 0;
            view.top_line = blank;
            view.shown = 1;
            view.redraw = true;
        }
        if (view.cursor_row >= view.shown)
            view.cursor_row = view.shown - 1;
        if (view.redraw)
            draw_rows();
        int key = edit_current_line();
        if (!write_back_rows()) {
            editor_message(NO_MEMORY);
            view.redraw = true;
            continue;
        }
        open = act_on_key(key, path);
    }

    mouse_buttons_default();
    close_window();
    close_key_line(view.key_line);
    clear_lines();
    view = EditorView{};
    return 0;
}
