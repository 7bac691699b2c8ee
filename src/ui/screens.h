// The records every screen of the front end is built from (windows, menus,
// forms), the routines that turn them into toolkit calls, the key line and
// the one exit for toolkit failures.
#pragma once
#include <cstdint>
#include <string>

#include "toolkit/form.h"

struct WindowRecord {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
    int16_t border_attr = 0;
    int16_t window_attr = 0;
    int16_t border = 0;        // 0 single .. 4 half blocks, 5 none
    int16_t title_place = 2;   // 2 centred
    const char* title = nullptr;
};

struct MenuItemRecord {
    int16_t row = 0, col = 0;
    const char* text = nullptr;    // nullptr ends the table
    char select_char = 0;
    int16_t tag = 0;
    int16_t feature_mask = 0;
    void (*routine)() = nullptr;
    int16_t hot_key = 0;
    int16_t help = 0;
};

struct MenuRecord {
    const MenuItemRecord* items = nullptr;
    const WindowRecord* window = nullptr;
    uint8_t text_attr = 0, select_attr = 0, nonselect_attr = 0, bar_attr = 0;
};

struct FieldRecord {
    const char* label = nullptr;   // nullptr ends the table
    char* buffer = nullptr;        // nullptr: a label alone
    int16_t label_row = 0, label_col = 0;
    int16_t row = 0, col = 0;
    int16_t options = 0;
    int16_t tag = 0;
    int16_t help = 0;
    int16_t hot_key = 0;
    FieldValidate validate = nullptr;
    FieldRoutine entry = nullptr, exit = nullptr;
    const char* format = nullptr;
    int16_t shown = 0;             // columns shown when fewer than the format's width (the field scrolls)
};

struct FormRecord {
    const WindowRecord* window = nullptr;
    const FieldRecord* fields = nullptr;
    uint8_t field_attr = 0, active_attr = 0;
};

// Opens the window of a record (title drawn when it has one); a window the
// toolkit cannot open ends the program through show_toolkit_error.
int open_window(const WindowRecord& record);
void close_window();

// Shows the text of the toolkit's error code in the error box, waits for a
// key, restores the terminal, prints the text on standard output and ends
// the program with the code.  Code 1 (Esc) never ends the program: it
// returns at once.  `preface` is printed before the text.
void show_toolkit_error(const char* preface = nullptr);

// A report (an error or message line from the run, the compiler or the data
// reader) in the error box; its final line ends are not drawn.
void report_in_error_box(const char* text);

// The toolkit's shadow, attribute 7, on the active window.
void add_shadow();

// Runs a menu: the tag of an item without routine, or 0 after Esc.
int16_t run_menu(const MenuRecord& menu);
// The menu's open routine: the shadow and the window record's title.
void menu_opened();

// Runs a form until F3 or Esc (a normal end by Enter on the last field
// starts it again); returns that key.
int run_form(const FormRecord& form);
// The form's key hook: a key, with the end flag set for F3.
int end_on_f3(int* end_flag);

// Asks "Save changes to NAME? (Y/N)" in a box: 'Y', 'N', or 0 for Esc.
int ask_save_changes(const std::string& name);

// Key line labels: at a column, centred, or right-aligned against column 78.
enum class LabelPlace : int16_t { AT, CENTRED, RIGHT };
struct KeyLabel {
    const char* text = nullptr;    // nullptr ends the list
    LabelPlace place = LabelPlace::AT;
    int16_t col = 0;
    int16_t attr = 0x4F;
};
constexpr int KEY_LINE_ATTR = 0x4F;
constexpr int KEY_LINE_BLINK_ATTR = 0xCF;
// The key line on row 24: light shade where there is no label.  Returns its
// window handle.
int open_key_line(const KeyLabel* labels);
void close_key_line(int handle);
