// Forms.  Fields are edited on copies of their buffers; the buffers take
// the copies only when the form ends without Esc.
#include "toolkit/form.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/format.h"
#include "toolkit/help.h"
#include "toolkit/keyboard.h"
#include "toolkit/keycodes.h"
#include "toolkit/screen.h"
#include "toolkit/tkerror.h"

namespace {

struct Field {
    int row = 0, col = 0;
    char* buffer = nullptr;
    InputFormat format;
    int options = 0;
    int tag = 0;
    FieldValidate validate = nullptr;
    int help = 0;
    FieldRoutine entry = nullptr, exit = nullptr;
    int hot_key = 0;
    std::string text;        // the working copy, exactly the field's width
    int shown = 0;           // columns on the screen (0: the whole width)
    int scroll = 0;          // the first position shown
    bool continues = false;  // the text goes on past the field

    int width() const { return static_cast<int>(format.positions.size()); }
    int columns() const { return shown > 0 ? shown : width(); }
};

struct Form {
    int field_attr = 0, active_attr = 0;
    std::vector<Field> fields;
    FormKeyHook hook = nullptr;
    int* result_key = nullptr;
    bool begun = false;
};
// form_run moves this out and resets it before entering the first field, so a field routine can
// define and run another form meanwhile.
Form pending;
struct Editor;
Editor* running = nullptr;   // the form being run, for its routines

int16_t fail(int16_t code)
{
    toolkit_error.code = code;
    return -1;
}

int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
int upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// The position's class is applied first and the field options after it, so an option wins: 'a'
// typed at an L position of a FIELD_UPPER field is stored as 'A'.
char stored_char(const Field& field, int pos, int ch)
{
    int previous = pos == 0 ? 0 : static_cast<unsigned char>(field.text[pos - 1]);
    char c = format_store(field.format.positions[pos], ch, previous);
    if (field.options & FIELD_LOWER)
        c = static_cast<char>(lower(c));
    if (field.options & FIELD_UPPER)
        c = static_cast<char>(upper(c));
    if (field.options & FIELD_MIXED)
        c = mixed_case(c, previous);
    return c;
}

// The shown part of a field; `cursor` is the position of the cursor in it,
// or -1 when the field is not being edited.
void draw_field(const Field& field, int attr, int cursor)
{
    int columns = field.columns();
    std::string part = field.text.substr(field.scroll, columns);
    bool later = field.continues || field.text.find_first_not_of(' ', field.scroll + columns) != std::string::npos;
    if (later && cursor != field.scroll + columns - 1)
        part.back() = static_cast<char>(FIELD_LATER_MARK);
    if (field.scroll > 0 && cursor != field.scroll)
        part.front() = static_cast<char>(FIELD_EARLIER_MARK);
    win_write(field.row, field.col, attr, part.c_str());
}

struct Editor {
    Form& form;
    int current = 0;
    int pos = 0;
    bool insert = false;
    bool full = false;   // the last position was just typed: the field takes no more

    Field& field() { return form.fields[current]; }

    // The cursor's field scrolled to show the cursor, every field drawn.
    void draw_all(bool editing)
    {
        Field& f = field();
        f.scroll = std::clamp(f.scroll, std::max(0, pos - f.columns() + 1), pos);
        for (size_t i = 0; i < form.fields.size(); ++i) {
            bool active = static_cast<int>(i) == current;
            draw_field(form.fields[i], active ? form.active_attr : form.field_attr, active && editing ? pos : -1);
        }
        win_gotoxy(f.row, f.col + pos - f.scroll);
    }

    void type(int ch)
    {
        Field& f = field();
        // Inserting would push a character out at the field's end: refused.
        bool no_room = insert && f.text.back() != ' ';
        if (full || no_room || !format_accepts(f.format.positions[pos], ch, true)) {
            screen_beep();
            return;
        }
        full = pos == f.width() - 1;
        if (insert) {
            f.text.insert(f.text.begin() + pos, ' ');
            f.text.pop_back();
        }
        f.text[pos] = stored_char(f, pos, ch);
        pos = std::min(pos + 1, f.width() - 1);
    }

    void remove_at(int at)
    {
        Field& f = field();
        // The rest moves left and a blank fills the end, because the text must keep exactly the
        // field's width.
        f.text.erase(f.text.begin() + at);
        f.text.push_back(' ');
    }

    // The field's leave rules and its validation; false keeps the cursor in it.
    bool leave()
    {
        Field& f = field();
        if (f.options & FIELD_LEADING_TO_END)
            leading_blanks_to_end(f.text.data(), f.width());
        if (f.options & FIELD_TRAILING_TO_FRONT)
            trailing_blanks_to_front(f.text.data(), f.width());
        if (f.validate) {
            draw_all(true);
            int at = f.validate(f.text.c_str());
            if (at != 0) {
                pos = std::clamp(at - 1, 0, f.width() - 1);
                return false;
            }
        }
        if (f.exit)
            f.exit();
        return true;
    }

    void enter(int index)
    {
        current = index;
        pos = 0;
        full = false;
        field().scroll = 0;
        help_category(field().help);
        if (field().entry)
            field().entry();
    }

    void move_to(int index)
    {
        // A refusal leaves `current` alone. Moving to the same field, as Tab does in a form with
        // one field, still runs its leave rules and its exit and entry routines.
        if (leave())
            enter(index);
    }

    // The field a key jumps to, or -1.
    int hot_field(int key) const
    {
        // A hot key of 0 means none; if two fields share a key, the one defined first gets it.
        for (size_t i = 0; i < form.fields.size(); ++i)
            if (form.fields[i].hot_key != 0 && form.fields[i].hot_key == key)
                return static_cast<int>(i);
        return -1;
    }
};

}  // namespace

void leading_blanks_to_end(char* text, int width)
{
    int n = static_cast<int>(strnlen(text, width));
    int blanks = 0;
    while (blanks < n && text[blanks] == ' ')
        ++blanks;
    // An empty or wholly blank text has nothing to move. Otherwise the rotation keeps the length:
    // "  ab" becomes "ab  ".
    if (blanks == 0 || blanks == n)
        return;
    std::rotate(text, text + blanks, text + n);
}

void trailing_blanks_to_front(char* text, int width)
{
    int n = static_cast<int>(strnlen(text, width));
    int blanks = 0;
    while (blanks < n && text[n - 1 - blanks] == ' ')
        ++blanks;
    if (blanks == 0 || blanks == n)
        return;
    // The mirror case: "ab  " has n = 4 and blanks = 2, so the rotation starts at offset 2 and
    // gives "  ab".
    std::rotate(text, text + n - blanks, text + n);
}

int form_current_field()
{
    return running ? running->current : -1;
}

const char* form_text(int index)
{
    if (!running || index < 0 || index >= static_cast<int>(running->form.fields.size()))
        return nullptr;
    // Points into the working copy, which editing changes and the end of the form destroys; use it
    // at once and do not keep it.
    return running->form.fields[index].text.c_str();
}

int16_t form_begin(int field_attr, int active_attr)
{
    // Drops any definition that was begun but not run.
    pending = {};
    pending.field_attr = field_attr;
    pending.active_attr = active_attr;
    pending.begun = true;
    return 0;
}

int16_t form_field(int row, int col, char* buffer, const char* format, int options, int tag, FieldValidate validate,
                   int help_category)
{
    if (!pending.begun)
        return fail(TK_NO_FORM_BEGIN);
    // Built aside and added last, so a failed call leaves the pending form as it was.
    Field field;
    if (parse_format(format, field.format) != 0 || field.format.positions.empty())
        return fail(TK_BAD_FORMAT);
    if (buffer == nullptr)
        return fail(TK_NO_FIELDS);
    field.row = row;
    field.col = col;
    field.buffer = buffer;
    field.options = options;
    field.tag = tag;
    field.validate = validate;
    field.help = help_category;
    // Reads no further than the width, cuts longer text there and pads shorter text: "ab" in a
    // width of 4 becomes "ab  ".
    field.text.assign(buffer, strnlen(buffer, field.width()));
    field.text.resize(field.width(), ' ');
    pending.fields.push_back(std::move(field));
    return 0;
}

int16_t form_field_routines(FieldRoutine entry, FieldRoutine exit)
{
    if (pending.fields.empty())
        return fail(TK_NO_FIELDS);
    pending.fields.back().entry = entry;
    pending.fields.back().exit = exit;
    return 0;
}

int16_t form_field_hot_key(int key)
{
    if (pending.fields.empty())
        return fail(TK_NO_FIELDS);
    pending.fields.back().hot_key = key;
    return 0;
}

int16_t form_field_shown(int columns)
{
    if (pending.fields.empty())
        return fail(TK_NO_FIELDS);
    if (columns < 1 || columns > pending.fields.back().width())
        return fail(TK_BAD_COORDINATES);
    pending.fields.back().shown = columns;
    return 0;
}

int16_t form_field_continues(bool continues)
{
    if (pending.fields.empty())
        return fail(TK_NO_FIELDS);
    pending.fields.back().continues = continues;
    return 0;
}

int16_t form_key_hook(FormKeyHook hook, int* result_key)
{
    if (!pending.begun)
        return fail(TK_NO_FORM_BEGIN);
    pending.hook = hook;
    pending.result_key = result_key;
    return 0;
}

int16_t form_run()
{
    if (!pending.begun)
        return fail(TK_NO_FORM);
    if (pending.fields.empty())
        return fail(TK_NO_FIELDS);
    Form form = std::move(pending);
    pending = {};
    Editor ed{form};
    struct Running {
        Editor* outer = running;
        explicit Running(Editor* ed) { running = ed; }
        ~Running() { running = outer; }
    } running_form(&ed);
    int saved_help = help_current_category();
    ed.enter(0);
    int ending = 0;
    for (;;) {
        cursor_show(true);
        ed.draw_all(true);
        int end_flag = 0;
        int key = form.hook ? form.hook(&end_flag) : toolkit_key();
        if (key == KEY_ESC) {
            ending = KEY_ESC;
            break;
        }
        int last = static_cast<int>(form.fields.size()) - 1;
        int hot = ed.hot_field(key);
        int ch = key_char(key);
        bool finish = false;
        if (hot >= 0) {
            ed.move_to(hot);
        } else if (key == KEY_ENTER) {
            if (ed.current == last)
                finish = true;
            else
                ed.move_to(ed.current + 1);
        } else if (key == KEY_TAB || key == KEY_DOWN) {
            ed.move_to(ed.current == last ? 0 : ed.current + 1);
        } else if (key == KEY_SHIFT_TAB || key == KEY_UP) {
            ed.move_to(ed.current == 0 ? last : ed.current - 1);
        } else if (key == KEY_LEFT) {
            ed.pos = std::max(0, ed.pos - 1);
        } else if (key == KEY_RIGHT) {
            ed.pos = std::min(ed.field().width() - 1, ed.pos + 1);
        } else if (key == KEY_HOME) {
            ed.pos = 0;
        } else if (key == KEY_END) {
            size_t end = ed.field().text.find_last_not_of(' ');
            ed.pos = end == std::string::npos ? 0 : std::min(ed.field().width() - 1, static_cast<int>(end) + 1);
        } else if (key == KEY_BACKSPACE) {
            if (ed.full)
                ed.remove_at(ed.pos);   // the character just typed in the last position
            else if (ed.pos > 0)
                ed.remove_at(--ed.pos);
        } else if (key == KEY_DEL) {
            ed.remove_at(ed.pos);
        } else if (key == KEY_INS) {
            ed.insert = !ed.insert;
        } else if (key == KEY_CTRL_END) {
            std::fill(ed.field().text.begin() + ed.pos, ed.field().text.end(), ' ');
        } else if (ch != 0) {
            ed.type(ch);
        }
        if (ch == 0)
            ed.full = false;   // any key but a character lets the field take characters again
        if (end_flag)
            finish = true;
        if (finish && ed.leave()) {
            ending = key;
            break;
        }
    }
    cursor_show(false);
    ed.draw_all(false);
    help_category(saved_help);
    if (form.result_key)
        *form.result_key = ending;
    if (ending == KEY_ESC) {
        toolkit_error.code = TK_ESCAPE;
        return 1;
    }
    for (Field& field : form.fields) {
        std::string text = field.text;
        if (field.options & FIELD_TRIM_AT_END) {
            size_t end = text.find_last_not_of(' ');
            text.erase(end == std::string::npos ? 0 : end + 1);
        }
        std::memcpy(field.buffer, text.c_str(), text.size() + 1);
    }
    return 0;
}
