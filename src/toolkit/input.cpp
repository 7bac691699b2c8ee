// The formatted line input: the prompt, the input positions and the fixed
// suffixes of a format, drawn at the cursor as the user types.
#include "toolkit/input.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "toolkit/format.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/tkerror.h"

namespace {

// Draws the line and returns the column where the next character goes.
int draw_line(const LineInput& input, int row, int col)
{
    const InputFormat& format = input.format;
    int typed = static_cast<int>(input.typed.size());
    int cursor = col;
    std::string line;
    size_t literal = 0;
    // Runs one step past the last position so that literals at the end of the format are drawn
    // too.
    for (size_t i = 0; i <= format.positions.size(); ++i) {
        for (; literal < format.literals.size() && format.literals[literal].after == static_cast<int>(i); ++literal) {
            // A literal not yet reached is drawn as blanks of the same length, so the line keeps
            // its width and a suffix disappears again after Backspace.
            if (typed >= format.literals[literal].after)
                line += format.literals[literal].text;
            else
                line.append(format.literals[literal].text.size(), ' ');
        }
        // Taken after the literals due here, so the cursor skips them: with "'Tel '##'-'##" and
        // two digits typed it is col + 4 + 2 + 1.
        if (static_cast<int>(i) == typed)
            cursor = col + static_cast<int>(line.size());
        if (i < format.positions.size()) {
            char shown = static_cast<int>(i) < typed ? input.typed[i] : ' ';
            if (format.positions[i].kind == InputClass::HIDDEN)
                shown = ' ';
            line += shown;
        }
    }
    win_gotoxy(row, col);
    win_print(line.c_str());
    win_gotoxy(row, cursor);
    return cursor;
}

}  // namespace

int16_t input_line(char* buffer, int capacity, const char* format)
{
    LineInput input;
    if (parse_format(format, input.format) != 0) {
        toolkit_error.code = TK_BAD_FORMAT;
        return -1;
    }
    if (buffer == nullptr || capacity < 1) {
        toolkit_error.code = TK_TOO_LONG;
        return -1;
    }
    int row = 0, col = 0;
    // Read once before the loop, because drawing moves the cursor and each redraw must start at
    // the same place.
    win_cursor(&row, &col);
    cursor_show(true);
    LineStep step = LineStep::TAKEN;
    for (;;) {
        draw_line(input, row, col);
        int key = toolkit_key();
        // Break is handled as Esc, so it empties the line and returns 1.
        step = line_input_key(input, key == KEY_BREAK ? KEY_ESC : key);
        if (step == LineStep::REFUSED)
            screen_beep();
        if (step == LineStep::ENTER || step == LineStep::ESCAPE)
            break;
        // Takes back the character that would fill the terminator's byte: a capacity of 5 keeps 4
        // characters.
        if (static_cast<int>(input.typed.size()) >= capacity)
            input.typed.pop_back();
    }
    draw_line(input, row, col);
    cursor_show(false);
    // After Esc `typed` is empty, so n is 0 and the buffer becomes an empty string.
    size_t n = std::min(input.typed.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, input.typed.data(), n);
    buffer[n] = '\0';
    if (step == LineStep::ESCAPE) {
        toolkit_error.code = TK_ESCAPE;
        return 1;
    }
    return 0;
}
