// The configuration screen.  The form edits copies of the settings; F3
// puts them in force and writes kel.cnf, Esc puts back what was in force
// when the screen opened and reads kel.cnf again.
#include "ui/setup.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/config.h"
#include "pml/datasource.h"
#include "shell/startup.h"
#include "toolkit/files.h"
#include "toolkit/form.h"
#include "toolkit/msgbox.h"
#include "toolkit/screen.h"
#include "ui/screens.h"

namespace {

// Runs the configuration form over a static set of text buffers and moves values between them, the
// settings in force and kel.cnf. config_screen loads kel.cnf, fills the buffers and loops on the
// form. While the user edits, the field checks test each text, and a directory check that passes
// also stores the data format it found. F3 turns the buffers into settings and writes them;
// another ending key restores the settings saved at the start. Both ways out finish by selecting
// the data source for the format then in force.
constexpr int DIRECTORY_SHOWN = 43;   // columns of a directory field; longer paths scroll
constexpr int SLOTS = 5;

// The form's working texts. They have static storage because the constexpr field table holds their
// addresses, and fill_copies rewrites them each time the screen opens.
struct Setup {
    char directories[SLOTS][DATA_DIR_LENGTH + 1] = {};
    char size_text[8] = "";
    char quotes_text[8] = "";   // room for "-32768"; the field shows 5
};
Setup setup;

// One path character per position a data directory may have.
constexpr auto DIRECTORY_FORMAT = [] {
    // Value-initialised to zeros, and the loop stops one short of the end, so the last char stays
    // 0 and ends the string.
    std::array<char, DATA_DIR_LENGTH + 1> format{};
    for (int i = 0; i < DATA_DIR_LENGTH; ++i)
        format[i] = 'W';
    return format;
}();

int check_symbol_table_size(const char* text);
int check_quotes(const char* text);

constexpr WindowRecord config_window = {2, 2, 22, 77, 0x1F, 0x1E, 4, 2, "KEL Configuration and Setup"};

// The five directories must stay the first records, in slot order: check_data_directory reads form
// fields 0 to SLOTS - 1 and compares those numbers with the current field. The other two fields
// can follow in either order.
constexpr FieldRecord config_fields[] = {
    {"1st DATA DIRECTORY", setup.directories[0], 3, 4, 3, 23, FIELD_LEADING_TO_END, 1, 22, 0, check_data_directory,
     nullptr, nullptr, DIRECTORY_FORMAT.data(), DIRECTORY_SHOWN},
    {"2nd DATA DIRECTORY", setup.directories[1], 4, 4, 4, 23, FIELD_LEADING_TO_END, 2, 22, 0, check_data_directory,
     nullptr, nullptr, DIRECTORY_FORMAT.data(), DIRECTORY_SHOWN},
    {"3rd DATA DIRECTORY", setup.directories[2], 5, 4, 5, 23, FIELD_LEADING_TO_END, 3, 22, 0, check_data_directory,
     nullptr, nullptr, DIRECTORY_FORMAT.data(), DIRECTORY_SHOWN},
    {"4th DATA DIRECTORY", setup.directories[3], 6, 4, 6, 23, FIELD_LEADING_TO_END, 4, 22, 0, check_data_directory,
     nullptr, nullptr, DIRECTORY_FORMAT.data(), DIRECTORY_SHOWN},
    {"5th DATA DIRECTORY", setup.directories[4], 7, 4, 7, 23, FIELD_LEADING_TO_END, 5, 22, 0, check_data_directory,
     nullptr, nullptr, DIRECTORY_FORMAT.data(), DIRECTORY_SHOWN},
    {"Symbol Table Size", setup.size_text, 10, 4, 10, 23, 0, 6, 21, 0, check_symbol_table_size, nullptr, nullptr,
     "%%%%%"},
    {"Quotes per Symbol", setup.quotes_text, 10, 30, 10, 49, 0, 7, 20, 0, check_quotes, nullptr, nullptr, "%%%%%"},
    {},
};
constexpr FormRecord config_form = {&config_window, config_fields, 0x0F, 0x3F};

// Strips blanks at both ends and keeps those inside; null or an all-blank text gives "". For "
// /data/ms  " first is 2 and the last non-blank is 9, so 8 characters are kept.
std::string trimmed(const char* text)
{
    std::string s = text ? text : "";
    size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The error box with a directory in its text; a path too long for the box
// keeps its end behind "...".
void refuse(const char* format, const std::string& directory)
{
    // The room for the path is the widest text less the format's own characters, with the two of
    // "%s" not counted. "'%s' is not a valid data directory" has 34 characters, so the path gets
    // widest - 32. The format must hold exactly one "%s".
    constexpr size_t widest = SCREEN_COLS - 4;
    std::string shown = keep_end(directory, widest - (std::strlen(format) - 2));
    char message[SCREEN_COLS + 1];
    std::snprintf(message, sizeof message, format, shown.c_str());
    error_box(message);
}

// A size field's number, or -1 when it is not a number in [low, high].
long field_number(const char* text)
{
    std::string s = trimmed(text);
    // An empty field counts as 0, which lies below both lower limits in use, so check_range
    // refuses it with the range message.
    if (s.empty())
        return 0;
    char* end = nullptr;
    long n = std::strtol(s.c_str(), &end, 10);
    // The whole text must be consumed: "12a" stops at the 'a' and gives -1, also below both
    // limits. The range itself is tested by the caller.
    return *end == '\0' ? n : -1;
}

// Returns 0 to accept the field, or 1 after the error box. A symbol table size of "4000" is
// refused and "4001" passes.
int check_range(const char* text, long low, long high, const char* what)
{
    long n = field_number(text);
    if (n >= low && n <= high)
        return 0;
    char message[96];
    std::snprintf(message, sizeof message, "%s must be %ld to %ld", what, low, high);
    error_box(message);
    return 1;
}

int check_symbol_table_size(const char* text)
{
    return check_range(text, 4001, 65535, "Symbol Table Size");
}

int check_quotes(const char* text)
{
    return check_range(text, 2, 32767, "Quotes per Symbol");
}

void fill_copies()
{
    for (int i = 0; i < SLOTS; ++i)
        std::snprintf(setup.directories[i], sizeof setup.directories[i], "%s", config.MSP_DATA_DIR[i]);
    // Padded on the left to the five positions of the field, so 4001 becomes " 4001"; field_number
    // trims the blanks away again.
    std::snprintf(setup.size_text, sizeof setup.size_text, "%5u", static_cast<unsigned>(config.SYMBOL_TABLE_SIZE));
    std::snprintf(setup.quotes_text, sizeof setup.quotes_text, "%5d", static_cast<int>(config.MAX_QUOTES));
}

// Relies on the field checks having limited the sizes: 65535 just fits uint16_t and 32767 just
// fits int16_t, so the masks change nothing in an accepted value. DATA_FORMAT is not touched here,
// as check_data_directory has already stored it.
void take_copies()
{
    config.SYMBOL_TABLE_SIZE = static_cast<uint16_t>(field_number(setup.size_text) & 0xFFFF);
    config.MAX_QUOTES = static_cast<int16_t>(static_cast<uint16_t>(field_number(setup.quotes_text) & 0xFFFF));
    for (int i = 0; i < SLOTS; ++i) {
        std::string dir = trimmed(setup.directories[i]);
        std::snprintf(config.MSP_DATA_DIR[i], sizeof config.MSP_DATA_DIR[i], "%s", dir.c_str());
    }
}

// kel.cnf read again; the -d switch holds over the file.
void reread_config()
{
    read_config("kel.cnf", config_table, nullptr);
    if (shell.diagnostics)
        config.QUIET_LEVEL = 2;
}

}  // namespace

int directory_format(const char* directory)
{
    return detect_format(directory);
}

// Besides judging the text, a successful check of a non-empty directory changes
// config.DATA_FORMAT. An empty field is accepted at once, since a slot may be unused, and leaves
// the format as it was.
int check_data_directory(const char* text)
{
    std::string dir = trimmed(text);
    if (dir.empty())
        return 0;
    // kel.cnf holds a directory as one word.
    if (dir.find(' ') != std::string::npos) {
        refuse("Data directory '%s' holds a blank", dir);
        return 1;
    }
    int format = directory_format(dir.c_str());
    if (format < 0) {
        refuse("'%s' is not a valid data directory", dir);
        return 1;
    }
    // One data format serves every configured directory.
    int current = form_current_field();
    // The current field is skipped because its new text is the argument being checked. Other
    // fields that are empty or hold no recognised data do not count, so only a directory with a
    // different known format causes a refusal, such as format 1 here against format 0 elsewhere.
    for (int i = 0; i < SLOTS; ++i) {
        const char* other = form_text(i);
        if (i == current || other == nullptr)
            continue;
        std::string other_dir = trimmed(other);
        if (!other_dir.empty() && directory_format(other_dir.c_str()) >= 0 &&
            directory_format(other_dir.c_str()) != format) {
            // The two format names are built into the message first, leaving "%s" for refuse to
            // fill, so that the path is shortened to the room they leave.
            std::string text = std::string("'%s' holds ") + data_format_name(format) +
                               " data, the other directories " + data_format_name(directory_format(other_dir.c_str())) +
                               " data";
            refuse(text.c_str(), dir);
            return 1;
        }
    }
    config.DATA_FORMAT = static_cast<int16_t>(format);
    return 0;
}

void config_screen()
{
    // Taken before kel.cnf is read, because the read and the field checks both change config.
    Config saved = config;
    // A result other than 1 makes the key labels blink, but the form still opens.
    bool found = read_config("kel.cnf", config_table, nullptr) == 1;
    if (shell.diagnostics)
        config.QUIET_LEVEL = 2;
    fill_copies();
    const KeyLabel labels[] = {
        {"[F1]=Help", LabelPlace::AT, 1, static_cast<int16_t>(found ? KEY_LINE_ATTR : KEY_LINE_BLINK_ATTR)},
        {"[F3]=Save", LabelPlace::CENTRED, 0, static_cast<int16_t>(found ? KEY_LINE_ATTR : KEY_LINE_BLINK_ATTR)},
        {"[ESC]=Quit", LabelPlace::RIGHT, 0, static_cast<int16_t>(found ? KEY_LINE_ATTR : KEY_LINE_BLINK_ATTR)},
        {},
    };
    int key_line = open_key_line(labels);
    for (;;) {
        int key = run_form(config_form);
        // Every ending key except F3 cancels. Putting saved back first undoes a DATA_FORMAT stored
        // by a field check, and a take_copies whose write failed.
        if (key != KEY_F3) {
            config = saved;
            reread_config();
            break;
        }
        take_copies();
        // After a failed write the loop shows the form again with the user's texts, since
        // fill_copies ran only once, before the loop.
        if (write_config("kel.cnf", config_table) == 0)
            break;
        // The settings are kept on screen; the user may fix the cause and save again.
        error_box("kel.cnf cannot be written");
    }
    close_key_line(key_line);
    select_data_source(config.DATA_FORMAT);
}
