// The script editor: a full-screen line editor holding the whole script as a
// ring of lines, twenty of them shown at a time in a 76-column window, one
// line edited at a time through a single toolkit field.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// One line of the script.  Lines are kept whole; the screen shows their
// first 76 columns.
struct Line {
    Line* next = nullptr;
    Line* prev = nullptr;
    std::string text;
};

constexpr int EDIT_ROWS = 20;          // lines shown at a time
constexpr int EDIT_COLS = 76;          // columns shown of each line
constexpr int EDIT_TAB = 4;            // tab stops of loaded files and of Tab
constexpr uint16_t MAX_EDIT_LINES = 65535;

// The line list: a ring through a head that holds no text.
struct LineList {
    Line head;
    uint16_t count = 0;
    // Bytes of line text the list may hold; tests lower it to provoke the
    // out-of-memory path.
    size_t memory_limit = SIZE_MAX;
    size_t memory_used = 0;
};
extern LineList lines;

// The first line (the head when the list is empty) and the end marker.
Line* first_line();
Line* lines_head();

// The list operations.  insert_line_after and replace_line return nullptr,
// leaving the list as it was, when memory runs out or the list is full.
Line* insert_line_after(Line* line, const std::string& text);
Line* delete_line(Line* line);                 // the previous line (the head for the first)
Line* replace_line(Line* line, const std::string& text);
Line* lines_forward(Line* line, int n);        // nullptr when the head would be passed
Line* lines_back(Line* line, int n);
void clear_lines();

// Tabs become blanks up to the next multiple of EDIT_TAB columns.
std::string expand_editor_tabs(const std::string& text);

// Reads a script into the list (cleared first).  0 loaded (a missing file
// gives an empty list); -1 with *error set when the file exists but cannot
// be read, holds a NUL byte or has more lines than the editor holds, or
// memory runs out; the list is then empty.
int load_script_lines(const char* path, std::string* error);

// Writes the list with trailing blanks, tabs, CRs and LFs removed from every
// line, through a new file renamed over the old one (symbolic links are
// followed to their target, whose permission bits are kept).  0, or -1 with
// *error set; the old file is then untouched.
int save_script_lines(const char* path, std::string* error);
// The text save_script_lines writes for the list as it stands.
std::string script_lines_text();

// The name to open for a user-named file: the name itself, or when it does
// not exist, the one name in its directory that differs only in letter case.
std::string resolve_user_file(const std::string& name);

// View state of the editing loop.
struct EditorView {
    uint16_t top = 0;            // index of the first line shown
    Line* top_line = nullptr;
    uint16_t shown = 0;          // lines on the screen
    uint16_t cursor_row = 0;     // 0..19 within the screen
    uint16_t cursor_col = 0;     // 0..75
    bool insert_mode = false;    // of the last line edit
    bool reposition = false;     // the next line edit starts at cursor_col
    bool redraw = true;
    char screen[EDIT_ROWS][EDIT_COLS + 1] = {};
    std::string saved_text;      // the file as a save would write it, when it was opened
    int window = 0;              // the editor's window and its key line
    int key_line = 0;
};
extern EditorView view;

// Opens the editor on the file and returns when it is closed (0).
int edit_script(const char* file_name);

// The key hook of the line field.
int editor_key_hook(int* end);
