// Parsing input formats and the per-position typing rules.
#include "toolkit/format.h"

#include <cstring>

#include "toolkit/keycodes.h"

namespace {

// Turns a format string into input positions and literals, and judges typed characters against
// them one position at a time. parse_format must succeed first; then format_accepts decides
// whether a character fits a position and format_store settles its case. line_input_key joins the
// two into the typing rules of a line, where the length of `typed` is also the index of the next
// position. Nothing here draws or keeps state between calls, so callers hold the parsed format and
// the text.
bool class_of(char c, InputClass& kind)
{
    switch (c) {
    case '*': kind = InputClass::ANY; return true;
    case '#': kind = InputClass::DIGIT; return true;
    case '%': kind = InputClass::DIGIT_BLANK; return true;
    case '9': kind = InputClass::NUMBER; return true;
    case 'A': kind = InputClass::ALPHA; return true;
    case 'U': kind = InputClass::UPPER; return true;
    case 'L': kind = InputClass::LOWER; return true;
    case 'M': kind = InputClass::MIXED; return true;
    case 'X': kind = InputClass::ALNUM; return true;
    case 'P': kind = InputClass::HIDDEN; return true;
    case 'H': kind = InputClass::HEX; return true;
    case 'D': kind = InputClass::DATE; return true;
    case 'T': kind = InputClass::PHONE; return true;
    case 'Y': kind = InputClass::YES_NO; return true;
    case 'F': kind = InputClass::FILE_NAME; return true;
    case 'W': kind = InputClass::WILD_NAME; return true;
    default: return false;
    }
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int to_upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
int to_lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

}  // namespace

int16_t parse_format(const char* format, InputFormat& out)
{
    // Clears what an earlier parse left. After a -1, `out` may hold the part read before the
    // error, so callers must not use it.
    out = {};
    if (format == nullptr)
        return -1;
    // Each position records the state in force when it is read. In "!R!##!R!%" the two digits get
    // false and the third position true, so Enter is refused until two characters are typed.
    bool enter_ok = true;
    for (const char* p = format; *p != '\0';) {
        char c = *p;
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++p;
        } else if (c == '\'' || c == '"') {
            // The literal must close with the quote that opened it, so the other kind of quote can
            // stand inside.
            const char* end = std::strchr(p + 1, c);
            if (end == nullptr)
                return -1;
            // `after` is the number of positions read so far: in "##'/'##" the slash gets 2 and
            // appears once two digits are typed.
            out.literals.push_back({static_cast<int>(out.positions.size()), std::string(p + 1, end)});
            p = end + 1;
        } else if (c == '!') {
            const char* end = std::strchr(p + 1, '!');
            if (end == nullptr || end == p + 1)
                return -1;
            // Each R flips the state, so "!RR!" changes nothing.
            for (const char* m = p + 1; m < end; ++m) {
                if (*m == 'R' || *m == 'r')
                    enter_ok = !enter_ok;
                else
                    return -1;  // kel uses no other mode letter
            }
            p = end + 1;
        } else if (c == '<' || c == '[') {
            // The set ends at the first closing bracket, which therefore cannot be a member
            // itself; an empty set is malformed.
            const char* end = std::strchr(p + 1, c == '<' ? '>' : ']');
            if (end == nullptr || end == p + 1)
                return -1;
            FormatPosition pos;
            pos.kind = c == '<' ? InputClass::IN_SET : InputClass::NOT_IN_SET;
            pos.enter_ok = enter_ok;
            pos.set.assign(p + 1, end);
            out.positions.push_back(pos);
            p = end + 1;
        } else {
            FormatPosition pos;
            // Class letters are matched exactly, so a lower-case 'a' makes the format malformed.
            if (!class_of(c, pos.kind))
                return -1;
            pos.enter_ok = enter_ok;
            out.positions.push_back(pos);
            ++p;
        }
    }
    out.enter_at_end = enter_ok;
    return 0;
}

bool format_accepts(const FormatPosition& position, int ch, bool blank_ok)
{
    // Control characters are refused before the classes are looked at, even for a [...] set that
    // does not list them. It also keeps 0 away from strchr below, which would match the
    // terminator.
    if (ch < 32 || ch == 127 || ch > 255)
        return false;
    if (ch == ' ' && blank_ok)
        return true;
    switch (position.kind) {
    // Stops at 126, whereas the file name classes and [...] sets can take characters from 128 to
    // 255.
    case InputClass::ANY: return ch <= 126;
    case InputClass::DIGIT: return is_digit(ch);
    case InputClass::DIGIT_BLANK: return is_digit(ch) || ch == ' ';
    case InputClass::NUMBER: return is_digit(ch) || ch == '+' || ch == '-' || ch == '.';
    case InputClass::ALPHA:
    case InputClass::UPPER:
    case InputClass::LOWER:
    case InputClass::MIXED: return is_letter(ch) || ch == ' ';
    case InputClass::ALNUM:
    case InputClass::HIDDEN: return is_letter(ch) || is_digit(ch) || ch == ' ';
    case InputClass::HEX: return is_digit(ch) || (to_upper(ch) >= 'A' && to_upper(ch) <= 'F');
    case InputClass::DATE: return is_digit(ch) || ch == '-' || ch == '/';
    case InputClass::PHONE: return is_digit(ch) || ch == '(' || ch == ')' || ch == '-' || ch == ' ';
    case InputClass::YES_NO: return ch == 'Y' || ch == 'N' || ch == 'y' || ch == 'n';
    case InputClass::FILE_NAME:
        // The slash and backslash too: dialog names stay in the current directory.
        return std::strchr("*?;,=+<>|/[]\"\\", ch) == nullptr;
    case InputClass::WILD_NAME:
        // Paths are typed into the data directory fields, so "/" is taken.
        return std::strchr(";,=+<>|[]\"", ch) == nullptr;
    // The cast gives characters above 127 the same value they have inside the string, where char
    // may be signed.
    case InputClass::IN_SET: return position.set.find(static_cast<char>(ch)) != std::string::npos;
    case InputClass::NOT_IN_SET: return position.set.find(static_cast<char>(ch)) == std::string::npos;
    }
    return false;
}

char mixed_case(int ch, int previous)
{
    // Only the listed separators start a word, so an apostrophe does not: typing "o'neil-lee"
    // gives "O'neil-Lee". Characters other than letters pass through unchanged.
    bool word_start = previous == 0 || std::strchr(" -_,./", previous) != nullptr;
    return static_cast<char>(word_start ? to_upper(ch) : to_lower(ch));
}

char format_store(const FormatPosition& position, int ch, int previous)
{
    switch (position.kind) {
    case InputClass::UPPER: return static_cast<char>(to_upper(ch));
    case InputClass::LOWER: return static_cast<char>(to_lower(ch));
    case InputClass::MIXED: return mixed_case(ch, previous);
    default: return static_cast<char>(ch);
    }
}

LineStep line_input_key(LineInput& input, int key)
{
    const auto& positions = input.format.positions;
    size_t filled = input.typed.size();
    if (key == KEY_ESC) {
        // Emptied here so that the caller is left with no text after Esc.
        input.typed.clear();
        return LineStep::ESCAPE;
    }
    if (key == KEY_ENTER) {
        // Enter depends on the next open position, or on enter_at_end when none is left. With
        // "!R!##" both are false after the mode switch, so Enter is never taken.
        bool ok = filled < positions.size() ? positions[filled].enter_ok : input.format.enter_at_end;
        return ok ? LineStep::ENTER : LineStep::REFUSED;
    }
    if (key == KEY_BACKSPACE) {
        if (filled == 0)
            return LineStep::REFUSED;
        input.typed.pop_back();
        return LineStep::TAKEN;
    }
    int ch = key_char(key);
    // The fill test must come first, because it guards the index into `positions`. A key without a
    // character gives 0 and is refused.
    if (filled >= positions.size() || ch == 0 || !format_accepts(positions[filled], ch))
        return LineStep::REFUSED;
    int previous = filled == 0 ? 0 : static_cast<unsigned char>(input.typed.back());
    input.typed.push_back(format_store(positions[filled], ch, previous));
    return LineStep::TAKEN;
}
