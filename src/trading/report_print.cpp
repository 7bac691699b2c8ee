// sortprint: the script's format is parsed here and never handed to a C
// formatting routine as it stands.  Each conversion is checked against its
// column's kind and formatted on its own from a conversion rebuilt out of
// the parts kel accepts.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/errors.h"
#include "machine/machine.h"
#include "trading/report.h"

namespace {

// Turns the script's format into a list of pieces and prints the stored rows through it, in the
// order sorton left them. sortprint parses the whole format first, then matches its conversions
// one to one with the columns, and after that format_row builds each line piece by piece. Errors
// in the format therefore end the call before a row is printed. The shared sort_report is read
// here and not changed.
constexpr size_t LINE_LIMIT = 139;   // characters of one printed row
constexpr int FIELD_LIMIT = 139;     // largest width or precision worth asking for

// One literal text followed by at most one conversion.
struct Piece {
    std::string literal;
    bool converts = false;
    SortKind kind = SortKind::NONE;  // the column kind the conversion takes
    std::string conversion_text;     // the rebuilt conversion, e.g. "%-8.2f"
    // Kept apart from conversion_text, which says "ll" for all integers; integer_argument narrows
    // the value by it.
    int bits = 32;                   // integer conversions: width of the length modifier
    bool is_unsigned = false;
};

[[noreturn]] void format_error(const char* format, int a)
{
    char text[72];
    std::snprintf(text, sizeof text, format, a);
    script_error(text);
}

// Moves p past the digits and gives 0 when there are none. Testing the limit inside the loop also
// prevents overflow, as value cannot pass 139 * 10 + 9 = 1399.
int read_number(const char*& p)
{
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > FIELD_LIMIT) format_error("sortprint : width or precision over %d", FIELD_LIMIT);
        ++p;
    }
    return value;
}

// Reads the conversion after a "%" (p at the character following it).
Piece parse_conversion(const char*& p, int number)
{
    Piece piece;
    piece.converts = true;
    std::string flags;
    while (*p && std::strchr("-+ #0", *p)) flags += *p++;
    if (*p == '*') format_error("sortprint : '*' in conversion %d is not allowed", number);
    // Eight bytes are enough because read_number stops at three digits: ".139" with its end takes
    // five.
    char width[8] = "";
    // Zero means that no width was written, as leading zeros have already been taken as flags.
    if (int w = read_number(p)) std::snprintf(width, sizeof width, "%d", w);
    char precision[8] = "";
    if (*p == '.') {
        ++p;
        if (*p == '*') format_error("sortprint : '*' in conversion %d is not allowed", number);
        // A point without digits becomes ".0", which is what C takes it to mean.
        std::snprintf(precision, sizeof precision, ".%d", read_number(p));
    }
    // Two letters at most are taken, so a third h in "%hhhd" is read as the conversion and
    // refused.
    std::string length;
    while (*p && std::strchr("hljztL", *p) && length.size() < 2) length += *p++;

    char conversion = *p;
    // Must come before the strchr tests below, because strchr also finds the terminating zero and
    // would take the end of the format for an integer conversion. It also keeps p from stepping
    // past the end.
    if (conversion == '\0') format_error("sortprint : conversion %d is not finished", number);
    ++p;
    if (conversion == 'n') format_error("sortprint : %%n (conversion %d) is not allowed", number);

    std::string allowed_flags;
    if (std::strchr("diuoxX", conversion)) {
        if (length != "" && length != "hh" && length != "h" && length != "l" && length != "ll" &&
            length != "j" && length != "z" && length != "t")
            format_error("sortprint : bad length modifier in conversion %d", number);
        piece.kind = SortKind::INTEGER;
        piece.bits = length == "hh" ? 8 : length == "h" ? 16 : length == "" ? 32 : 64;
        piece.is_unsigned = conversion != 'd' && conversion != 'i';
        // C defines # for o, x and X but not for d, i and u.
        allowed_flags = std::strchr("oxX", conversion) ? "-+ #0" : "-+ 0";
        length = "ll";   // every integer is formatted from a 64-bit value
    } else if (std::strchr("feEgGF", conversion)) {
        if (length != "" && length != "l" && length != "L")
            format_error("sortprint : bad length modifier in conversion %d", number);
        piece.kind = SortKind::REAL;
        allowed_flags = "-+ #0";
        length.clear();  // every real is formatted from a double
    } else if (conversion == 's') {
        if (!length.empty()) format_error("sortprint : bad length modifier in conversion %d", number);
        piece.kind = SortKind::STRING;
        allowed_flags = "-";
    } else {
        // Only a printable character is quoted in the message; other codes are reported by the
        // conversion's number.
        if (conversion > ' ' && conversion < 127)
            format_error("sortprint : unknown conversion '%c'", conversion);
        format_error("sortprint : unknown conversion %d", number);
    }
    for (char flag : flags)
        if (allowed_flags.find(flag) == std::string::npos)
            format_error("sortprint : flag not allowed in conversion %d", number);
    // "%5hd" becomes "%5lld" and "%-8.2lf" becomes "%-8.2f".
    piece.conversion_text = "%" + flags + width + precision + length + conversion;
    return piece;
}

// The last piece is the open one: it gathers literal text until a conversion closes it and a new
// piece is added. "A%d B" gives "A" with %d, then " B" without a conversion.
std::vector<Piece> parse_format(const char* format)
{
    std::vector<Piece> pieces(1);
    for (const char* p = format; *p;) {
        if (*p != '%') {
            pieces.back().literal += *p++;
            continue;
        }
        ++p;
        if (*p == '%') {
            pieces.back().literal += *p++;
            continue;
        }
        // Taken out first, since parse_conversion returns a fresh piece that replaces this one.
        // The size of pieces is at this point the conversion's number, counted from 1.
        std::string literal = std::move(pieces.back().literal);
        Piece piece = parse_conversion(p, static_cast<int>(pieces.size()));
        piece.literal = std::move(literal);
        pieces.back() = std::move(piece);
        pieces.emplace_back();
    }
    return pieces;
}

// The kinds must be the same, so %f does not fit an integer column although sortout takes either
// number there. format_row indexes the slots without a check because the counts agree here.
void check_columns(const std::vector<Piece>& pieces)
{
    int16_t column = 0;
    for (const Piece& piece : pieces) {
        if (!piece.converts) continue;
        if (column >= sort_report.column_count)
            format_error("sortprint : more conversions than the %d columns", sort_report.column_count);
        if (piece.kind != sort_report.kinds[column]) {
            static const char* const kinds[] = {"", "an integer", "a real", "a string"};
            char text[72];
            std::snprintf(text, sizeof text, "sortprint : conversion %d does not fit %s column",
                          column + 1, kinds[static_cast<int>(sort_report.kinds[column])]);
            script_error(text);
        }
        ++column;
    }
    if (column < sort_report.column_count)
        format_error("sortprint : fewer conversions than the %d columns", sort_report.column_count);
}

void append(std::string& line, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the full length even when it cut the text. The 511 characters kept are
    // more than a printed row holds, and a negative result adds nothing.
    if (length > 0) line.append(text, std::min(static_cast<size_t>(length), sizeof text - 1));
}

long long integer_argument(const Piece& piece, int32_t value)
{
    // The value as the length modifier's type would hold it.
    switch (piece.bits) {
    // 300 under %hhd gives 44, and -1 under %hhu gives 255.
    case 8:
        if (piece.is_unsigned) return static_cast<unsigned char>(value);
        return static_cast<signed char>(value);
    case 16:
        if (piece.is_unsigned) return static_cast<uint16_t>(value);
        return static_cast<int16_t>(value);
    case 32:
        if (piece.is_unsigned) return static_cast<uint32_t>(value);
        return value;
    // A negative value is widened with its sign, so -1 under %lx prints sixteen f digits.
    default:
        return value;
    }
}

std::string format_row(const std::vector<Piece>& pieces, const SortSlot* slots)
{
    std::string line;
    int16_t column = 0;
    for (const Piece& piece : pieces) {
        line += piece.literal;
        if (!piece.converts) continue;
        const SortSlot& slot = slots[column++];
        switch (piece.kind) {
        case SortKind::INTEGER: {
            long long value = integer_argument(piece, slot.integer);
            // The argument's type has to match the rebuilt conversion exactly, as a variable
            // argument list is not converted.
            if (piece.is_unsigned)
                append(line, piece.conversion_text.c_str(), static_cast<unsigned long long>(value));
            else
                append(line, piece.conversion_text.c_str(), value);
            break;
        }
        case SortKind::REAL:
            append(line, piece.conversion_text.c_str(), static_cast<double>(slot.real));
            break;
        case SortKind::STRING:
            append(line, piece.conversion_text.c_str(), slot.text);
            break;
        case SortKind::NONE:
            break;
        }
    }
    if (line.size() > LINE_LIMIT) {
        // A cut line keeps the line feed the format ends with.
        bool line_feed = line.back() == '\n';
        // The line feed takes the last place, leaving 138 characters of text.
        line.resize(LINE_LIMIT);
        if (line_feed) line.back() = '\n';
    }
    return line;
}

}  // namespace

// The built-in receives its text argument as a float pointer, so it is cast back; null counts as
// an empty format.
float sortprint(float* format)
{
    const char* text = format ? reinterpret_cast<const char*>(format) : "";
    std::vector<Piece> pieces = parse_format(text);
    // Follows the parsing, so a malformed format is reported even for an empty table, while the
    // column check waits for rows.
    if (sort_report.row_count == 0) return 0;
    check_columns(pieces);
    for (int16_t row : sort_report.order) {
        // Passed through "%s" because the finished row may itself contain percent signs.
        print_run("%s", format_row(pieces, sort_row(row)).c_str());
    }
    return 0;
}
