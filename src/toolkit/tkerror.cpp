// The toolkit's error state and the texts of its error codes.
#include "toolkit/tkerror.h"

// Holds the toolkit's shared error state and turns an error code into its message. The code is
// itself the index into a constant table, so the texts must stay in the order of the ToolkitError
// values.
ToolkitErrors toolkit_error;

namespace {
constexpr const char* error_texts[] = {
    "No error",
    "Escape key was pressed",
    "Memory allocation error",
    "Record not found",
    "No active window",
    "Invalid coordinates",
    "Invalid format string",
    "No input fields defined",
    "String is too long",
    "Invalid box type",
    "Window has no border",
    "No hidden windows",
    "Window is not hidden",
    "No selectable menu items",
    "No menu items defined",
    "No end of menu specified",
    "No menu defined",
    "No begin of menu specified",
    "No form defined",
    "No begin of form specified",
    "No help record defined",
    "Help stack overflow",
    "Help stack underflow",
    "DOS error",
    "No files matched filespec",
    "Invalid tag identifier",
    "Path invalid or not found",
};
// Stops the build when a text is added or removed without its code; swapped texts still pass.
static_assert(sizeof error_texts / sizeof error_texts[0] == TK_BAD_PATH + 1);
}  // namespace

const char* toolkit_error_text(int code)
{
    // The code is signed, so both ends are tested: -1 and 27 get the fallback, 26 is the last
    // index.
    if (code < 0 || code > TK_BAD_PATH)
        return "Unknown error";
    return error_texts[code];
}
