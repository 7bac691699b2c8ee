// Window, menu and form records turned into toolkit calls; the key line;
// the exit for toolkit failures.
#include "ui/screens.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolkit/keyboard.h"
#include "toolkit/menu.h"
#include "toolkit/msgbox.h"
#include "toolkit/screen.h"
#include "toolkit/tkerror.h"

namespace {

// Turns constant tables describing windows, menus and forms into toolkit calls, so that a screen
// is mostly data. Each runner opens its window, feeds its table to the toolkit until the record
// with a null text or label, and then waits for the user. Failures go to show_toolkit_error, which
// ends the process for every code except TK_ESCAPE; the code after such a call therefore handles
// Esc. The shared current_menu exists because the toolkit calls menu_opened without arguments, so
// run_menu must set it before menu_begin.
struct Screens {
    const MenuRecord* current_menu = nullptr;
};
Screens screens;

constexpr uint8_t LIGHT_SHADE = 0xB0;

}  // namespace

int open_window(const WindowRecord& record)
{
    int handle = win_open(record.top, record.left, record.bottom, record.right, record.border, record.border_attr,
                          record.window_attr);
    if (handle == 0) {
        // The cause is worked out from the border alone: 6 or -1 gives TK_BAD_BOX, while 0 to 5
        // leaves only the coordinates to blame. The code also becomes the exit status.
        toolkit_error.code = record.border < 0 || record.border > 5 ? TK_BAD_BOX : TK_BAD_COORDINATES;
        char text[64];
        std::snprintf(text, sizeof text, "Could not create window. Error %d\n", toolkit_error.code);
        show_toolkit_error(text);
        return 0;
    }
    if (record.title)
        win_title(record.title, record.title_place, record.border_attr);
    return handle;
}

void close_window()
{
    win_close();
}

void show_toolkit_error(const char* preface)
{
    // Read once, so that the text shown and the exit status agree whatever error_box does to the
    // global.
    int code = toolkit_error.code;
    if (code == TK_ESCAPE)
        return;
    const char* text = toolkit_error_text(code);
    if (screen_running()) {
        error_box(text);
        screen_end();
    }
    // Standard output only once the terminal is back in its normal mode;
    // the line end keeps the shell's prompt off the text.
    if (preface)
        std::fputs(preface, stdout);
    std::printf("%s\n", text);
    std::fflush(stdout);
    std::exit(code);
}

void report_in_error_box(const char* text)
{
    std::string message = text ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    error_box(message.c_str());
}

void add_shadow()
{
    win_shadow(7);
}

void menu_opened()
{
    add_shadow();
    const WindowRecord* window = screens.current_menu ? screens.current_menu->window : nullptr;
    if (window && window->title)
        win_title(window->title, window->title_place, window->border_attr);
}

int16_t run_menu(const MenuRecord& menu)
{
    // Must come before menu_begin, which is given menu_opened; that routine finds the title
    // through this pointer.
    screens.current_menu = &menu;
    const WindowRecord& w = *menu.window;
    int16_t failed = menu_begin(w.top, w.left, w.bottom, w.right, w.border, w.border_attr, w.window_attr, menu_opened);
    for (const MenuItemRecord* item = menu.items; failed == 0 && item->text; ++item)
        failed = menu_item(item->row, item->col, item->text, item->select_char, item->tag, item->routine,
                           item->hot_key, item->help);
    if (failed == 0)
        failed = menu_end(menu.items[0].tag, menu.text_attr, menu.select_attr, menu.nonselect_attr, menu.bar_attr);
    if (failed != 0) {
        show_toolkit_error();
        return 0;
    }
    int16_t result = menu_run();
    // Only TK_ESCAPE comes back from show_toolkit_error, so Esc ends as 0. An item with tag 0
    // could not be told from it.
    if (result < 0)
        show_toolkit_error();
    return result < 0 ? 0 : result;
}

int end_on_f3(int* end_flag)
{
    int key = toolkit_key();
    if (key == KEY_F3)
        *end_flag = 1;
    return key;
}

int run_form(const FormRecord& form)
{
    const WindowRecord& window = *form.window;
    open_window(window);
    // Drawn once, outside the loop, so restarting the form leaves the labels alone. Records
    // without a buffer are drawn here and skipped below.
    for (const FieldRecord* f = form.fields; f->label; ++f)
        win_write(f->label_row, f->label_col, window.window_attr, f->label);
    int result_key = 0;
    for (;;) {
        int16_t failed = form_begin(form.field_attr, form.active_attr);
        for (const FieldRecord* f = form.fields; failed == 0 && f->label; ++f) {
            if (!f->buffer)
                continue;
            failed = form_field(f->row, f->col, f->buffer, f->format, f->options, f->tag, f->validate, f->help);
            if (failed == 0)
                failed = form_field_routines(f->entry, f->exit);
            if (failed == 0)
                failed = form_field_hot_key(f->hot_key);
            if (failed == 0 && f->shown > 0)
                failed = form_field_shown(f->shown);
        }
        if (failed == 0)
            failed = form_key_hook(end_on_f3, &result_key);
        // A failed set-up step skips the run and joins the same failure path as a failed run.
        int16_t result = failed == 0 ? form_run() : -1;
        if (result < 0)
            show_toolkit_error();
        // Reached with a negative result only after Esc; other failures have ended the program.
        if (result != 0) {
            result_key = KEY_ESC;
            break;
        }
        if (result_key == KEY_F3)
            break;
    }
    close_window();
    return result_key;
}

int ask_save_changes(const std::string& name)
{
    // A long path keeps its end, so that the question fits the screen.
    constexpr size_t room = SCREEN_COLS - 4 - std::char_traits<char>::length("Save changes to ? (Y/N)");
    // The fixed wording takes 23 characters, so an 80-column screen leaves 80 - 4 - 23 = 53 for
    // the name.
    std::string question = "Save changes to " + keep_end(name, room) + "? (Y/N)";
    return question_box(nullptr, question.c_str(), "YN");
}

int open_key_line(const KeyLabel* labels)
{
    // The fill character is shared by the whole toolkit. It is put back straight after win_open,
    // before the failure check, so that no later window is filled with the shade.
    uint8_t fill = toolkit.fill_char;
    toolkit.fill_char = LIGHT_SHADE;
    int handle = win_open(24, 0, 24, 79, 5, KEY_LINE_ATTR, KEY_LINE_ATTR);
    toolkit.fill_char = fill;
    if (handle == 0) {
        toolkit_error.code = TK_BAD_COORDINATES;
        show_toolkit_error();
        return 0;
    }
    for (const KeyLabel* label = labels; label && label->text; ++label) {
        switch (label->place) {
        case LabelPlace::AT: win_write(0, label->col, label->attr, label->text); break;
        case LabelPlace::CENTRED: win_write_centred(0, label->attr, label->text); break;
        case LabelPlace::RIGHT: win_write_right(0, 78, label->attr, label->text); break;
        }
    }
    return handle;
}

void close_key_line(int handle)
{
    // win_close takes no handle, so the key line has to be made active first; if that fails,
    // nothing is closed.
    if (handle != 0 && win_activate(handle) == 0)
        win_close();
}
