// The formula builder: a list of the commonest built-ins and price arrays,
// then one prompt per parameter, giving the text of the call (MOV(C,10,'E')).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class AnswerKind : uint8_t { NAME, NUMBER, LETTER, VALUE };

struct FormulaParam {
    const char* prompt;
    AnswerKind kind;
    const char* format;
    int16_t help;
};

enum class FormulaKind : uint8_t { FUNCTION, PRICE_ARRAY };

constexpr int MAX_FORMULA_PARAMS = 3;
constexpr int FORMULA_ENTRIES = 45;
constexpr int FORMULA_TEXT_MAX = 49;        // the longest text the builder returns

struct FormulaEntry {
    const char* name;
    const char* description;
    FormulaKind kind;
    int params;
    const FormulaParam* param[MAX_FORMULA_PARAMS];
};

extern const FormulaEntry formula_table[FORMULA_ENTRIES];

// The list line of an entry: "%.7s - %s".
std::string formula_list_line(const FormulaEntry& entry);

// The text of a call from the answers, one per parameter: each trimmed,
// letters upper-cased and quoted, joined by commas.
std::string formula_text(const FormulaEntry& entry, const std::vector<std::string>& answers);

// The list's top row for the cursor at screen row `cursor_row`: below the
// cursor in the upper half of the screen, above it otherwise.
int formula_list_top(int cursor_row);

// The whole builder: the list, placed away from the cursor of the active
// window, then the prompts; nullopt when cancelled.
std::optional<std::string> pick_formula();
void formula_list_opened();
std::optional<std::string> build_formula(const FormulaEntry& entry);
