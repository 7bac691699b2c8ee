// Data-entry forms: fields with a buffer, an input format and options,
// edited in the active window.
#pragma once
#include <cstdint>

constexpr int FIELD_LOWER = 0x01;          // letters to lower case
constexpr int FIELD_UPPER = 0x02;          // letters to upper case
constexpr int FIELD_MIXED = 0x04;          // a letter starting a word upper, others lower
constexpr int FIELD_LEADING_TO_END = 0x80; // leading blanks moved to the end on leaving
constexpr int FIELD_TRAILING_TO_FRONT = 0x100;  // trailing blanks moved to the front on leaving
constexpr int FIELD_TRIM_AT_END = 0x200;   // trailing blanks removed when the form ends

// 0 accepts the text; n > 0 keeps the cursor in the field at position n
// (counted from 1).
using FieldValidate = int (*)(const char* text);
using FieldRoutine = void (*)();
// Reads a key and returns the key for the form to process; setting
// *end_flag ends the form after that key.
using FormKeyHook = int (*)(int* end_flag);

// Each returns 0, or -1 with the toolkit error set.
int16_t form_begin(int field_attr, int active_attr);
// `buffer` must have room for the format's width and a terminator.
int16_t form_field(int row, int col, char* buffer, const char* format, int options, int tag, FieldValidate validate,
                   int help_category);
int16_t form_field_routines(FieldRoutine entry, FieldRoutine exit);   // of the field defined last
int16_t form_field_hot_key(int key);                                  // of the field defined last
int16_t form_key_hook(FormKeyHook hook, int* result_key);
// The field defined last shows only `columns` of its text (fewer than the
// format's width) and scrolls to keep the cursor in view.
int16_t form_field_shown(int columns);
// The field defined last stands for the start of a longer text that goes
// on past its end.
int16_t form_field_continues(bool continues);

// Where text goes on past a field's last shown column, that column shows
// this mark (code page 437 "»"), and where a scrolled field hides text
// before its first column, that column shows FIELD_EARLIER_MARK; the cursor
// standing on the column shows the text itself.
constexpr uint8_t FIELD_LATER_MARK = 0xAF;
constexpr uint8_t FIELD_EARLIER_MARK = 0xAE;

// Runs the form defined last: 0 when it ended (Enter on the last field, or
// the key hook), 1 on Esc with every buffer unchanged, -1 on error.  The key
// that ended it goes to the key hook's result address.  The buffers get the
// edited texts only when the form ends without Esc.
int16_t form_run();

// For the routines of a running form: the index of the field being edited
// (-1 outside a form), and the working text of a field by index (nullptr
// outside a form or for a bad index).
int form_current_field();
const char* form_text(int index);

// Field text rules, without the screen.
void leading_blanks_to_end(char* text, int width);
void trailing_blanks_to_front(char* text, int width);
