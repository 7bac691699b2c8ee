// The toolkit's error code and texts, shared by windows, menus, forms,
// input, pick lists and help.
#pragma once
#include <cstdint>

enum ToolkitError : int16_t {
    TK_OK = 0,
    TK_ESCAPE = 1,
    TK_NO_MEMORY = 2,
    TK_NOT_FOUND = 3,
    TK_NO_ACTIVE_WINDOW = 4,
    TK_BAD_COORDINATES = 5,
    TK_BAD_FORMAT = 6,
    TK_NO_FIELDS = 7,
    TK_TOO_LONG = 8,
    TK_BAD_BOX = 9,
    TK_NO_BORDER = 10,
    TK_NO_HIDDEN = 11,
    TK_NOT_HIDDEN = 12,
    TK_NO_SELECTABLE = 13,
    TK_NO_MENU_ITEMS = 14,
    TK_NO_MENU_END = 15,
    TK_NO_MENU = 16,
    TK_NO_MENU_BEGIN = 17,
    TK_NO_FORM = 18,
    TK_NO_FORM_BEGIN = 19,
    TK_NO_HELP = 20,
    TK_HELP_OVERFLOW = 21,
    TK_HELP_UNDERFLOW = 22,
    TK_SYSTEM = 23,
    TK_NO_FILES = 24,
    TK_BAD_TAG = 25,
    TK_BAD_PATH = 26,
};

struct ToolkitErrors {
    int16_t code = TK_OK;    // the code of the last failing operation
};
extern ToolkitErrors toolkit_error;

// The text of a toolkit error code ("Unknown error" outside 0..26).
const char* toolkit_error_text(int code);
