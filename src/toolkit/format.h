// Input formats: the notation that drives the formatted line input and the
// fields of forms.  A format is read left to right; blanks and line feeds
// are skipped; quoted text is shown literally; "!R!" switches whether Enter
// is taken; every other character is one input position of a class.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class InputClass : uint8_t {
    ANY,          // *  printable 32..126
    DIGIT,        // #
    DIGIT_BLANK,  // %
    NUMBER,       // 9  digit + - .
    ALPHA,        // A  letter or blank
    UPPER,        // U
    LOWER,        // L
    MIXED,        // M
    ALNUM,        // X
    HIDDEN,       // P  like X, echoed as a blank
    HEX,          // H
    DATE,         // D  digit - /
    PHONE,        // T  digit ( ) - blank
    YES_NO,       // Y
    FILE_NAME,    // F
    WILD_NAME,    // W  like F, plus * ? and /
    IN_SET,       // <...>
    NOT_IN_SET,   // [...]
};

struct FormatPosition {
    InputClass kind = InputClass::ANY;
    bool enter_ok = true;     // Enter taken while this position is the next one
    std::string set;          // the characters of <...> or [...]
};

// Literal text, shown once `after` positions are filled (0: a prompt).
struct FormatLiteral {
    int after = 0;
    std::string text;
};

struct InputFormat {
    std::vector<FormatPosition> positions;
    std::vector<FormatLiteral> literals;
    bool enter_at_end = true;  // Enter taken once every position is filled
};

// 0 and `out` filled, or -1 for a malformed format.
int16_t parse_format(const char* format, InputFormat& out);

// Whether `ch` may be typed at `position` (blank_ok: form fields take a blank
// at every position).
bool format_accepts(const FormatPosition& position, int ch, bool blank_ok = false);

// The character stored for `ch` typed at `position`; `previous` is the
// character before it (0 at the start) for the mixed-case class.
char format_store(const FormatPosition& position, int ch, int previous);

// Mixed case: a letter at the start or after one of " -_,./" upper case,
// every other letter lower case.
char mixed_case(int ch, int previous);

// The formatted line input's typing rules, without the screen.
struct LineInput {
    InputFormat format;
    std::string typed;
};
enum class LineStep { TAKEN, REFUSED, ENTER, ESCAPE };
LineStep line_input_key(LineInput& input, int key);
