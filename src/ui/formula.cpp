// The formula builder: its fixed catalogue of functions and price arrays,
// the parameter prompts, and the text of the finished call.
#include "ui/formula.h"

#include <cctype>
#include <cstring>

#include "toolkit/help.h"
#include "toolkit/input.h"
#include "toolkit/picklist.h"
#include "toolkit/screen.h"
#include "ui/screens.h"

namespace {

// The parameter records are shared: the catalogue rows hold pointers to them, so a change to a
// prompt, format or help number here reaches every function that uses the record.
constexpr FormulaParam ARRAY{"DATA ARRAY NAME", AnswerKind::NAME, "A***************", 30};
constexpr FormulaParam PERIODS{"Number of Periods", AnswerKind::NUMBER, "%%%%", 31};
constexpr FormulaParam ROC_PERIODS{"ROC Number of Periods", AnswerKind::NUMBER, "%%%%", 31};
// The format lists the letters in both cases because formula_text upper-cases the answer
// afterwards; e and E give the same call.
constexpr FormulaParam AVERAGE_TYPE{"Moving Average Type (E,S,W)", AnswerKind::LETTER, "<ESWesw>", 32};
constexpr FormulaParam PERCENT_DOLLAR{"Percentage or Dollar (%,$)", AnswerKind::LETTER, "<%$>", 33};
constexpr FormulaParam SLOWING{"Number of Slowing Periods", AnswerKind::NUMBER, "%%%%", 34};
constexpr FormulaParam DAYS_PRIOR{"Days Prior to Today?\n(Today = 0, Yesterday = -1, etc) ",
                                  AnswerKind::NUMBER, "9999", 35};
constexpr FormulaParam START{"Start in days prior to Today?\n(Today = 0, Yesterday = -1, etc) ",
                             AnswerKind::NUMBER, "9999", 35};
constexpr FormulaParam END{"End in days prior to Today?\n(Today = 0, Yesterday = -1, etc) ",
                           AnswerKind::NUMBER, "9999", 35};
constexpr FormulaParam VALUE{"Value ", AnswerKind::VALUE, "9999999", 36};

// Short names for the two kinds, so that a catalogue row fits on one line. The kind decides
// between round and square brackets in the finished text.
constexpr FormulaKind FN = FormulaKind::FUNCTION;
constexpr FormulaKind PRICE = FormulaKind::PRICE_ARRAY;

}  // namespace

// The row order is the order of the list on the screen, and pick_formula uses the chosen position
// directly as an index here. The params number must match the pointers given in the row:
// build_formula and formula_text follow param[i] for every i below it, and the unused places are
// null. A new row needs FORMULA_ENTRIES raised as well; a bound larger than the number of rows
// would leave entries with a null name.
const FormulaEntry formula_table[FORMULA_ENTRIES] = {
    {"AD", "ACCUMULATION/DISTRIBUTION", FN, 0, {}},
    {"ADX", "AVG DIRECTIONAL MOVEMENT", FN, 1, {&PERIODS}},
    {"ADXR", "DIRECTIONAL MOVEMENT RATE", FN, 1, {&PERIODS}},
    {"ADD", "ADD TWO DATA ARRAYS", FN, 2, {&ARRAY, &ARRAY}},
    {"ANGLE", "ANGLE OF LINREG ARRAY", FN, 1, {&ARRAY}},
    {"C", "CLOSING PRICE ARRAY", PRICE, 1, {&DAYS_PRIOR}},
    {"CCI", "COMMODITY CHANNEL INDEX", FN, 1, {&PERIODS}},
    {"CO", "CHAIKIN'S OSCILLATOR", FN, 0, {}},
    {"CORRCOEF", "CORRELATION COEFFICIENT", FN, 0, {}},
    {"CUM", "CUMULATIVE SUM OF ARRAY", FN, 1, {&ARRAY}},
    {"DIV", "DIVIDE 1ST ARRAY BY 2ND", FN, 2, {&ARRAY, &ARRAY}},
    {"DIVBY", "DIVIDE ARRAY BY VALUE", FN, 2, {&ARRAY, &VALUE}},
    {"DX", "DIRECTIONAL MOVEMENT INDEX", FN, 1, {&PERIODS}},
    {"H", "HIGH PRICE ARRAY", PRICE, 1, {&DAYS_PRIOR}},
    {"HHV", "HIGHEST HIGH VALUE", FN, 2, {&ARRAY, &PERIODS}},
    {"ISECT", "INTERSECTION OF 2 ARRAYS", FN, 2, {&ARRAY, &ARRAY}},
    {"L", "LOW PRICE ARRAY", PRICE, 1, {&DAYS_PRIOR}},
    {"LINREG", "LINEAR REG APPROX LINE", FN, 3, {&ARRAY, &START, &END}},
    {"LLV", "LOWEST LOW VALUE", FN, 2, {&ARRAY, &PERIODS}},
    {"MACD", "MOVING AVG CONVERG/DIVERG", FN, 0, {}},
    {"MACDTRIGGER", "VALUE OF MACD TRIG", FN, 0, {}},
    {"MDI", "NEG DIRECTIONAL MOVEMENT", FN, 1, {&PERIODS}},
    {"MID", "MIDPOINT FOR PERIOD", FN, 2, {&ARRAY, &PERIODS}},
    {"MO", "MOMENTUM", FN, 1, {&PERIODS}},
    {"MOV", "MOVING AVERAGE", FN, 3, {&ARRAY, &PERIODS, &AVERAGE_TYPE}},
    {"MP", "MEDIAN PRICE", FN, 0, {}},
    {"MUL", "MULTIPLY 1ST ARRAY BY 2ND", FN, 2, {&ARRAY, &ARRAY}},
    {"MULBY", "MULTIPLY ARRAY BY VALUE", FN, 2, {&ARRAY, &VALUE}},
    // neg() negates an array, so the builder asks for it.
    {"NEG", "COMPUTE NEGATIVE ARRAY", FN, 1, {&ARRAY}},
    {"NVI", "NEGATIVE VOLUME INDICATOR", FN, 0, {}},
    {"O", "OPEN PRICE ARRAY", PRICE, 1, {&DAYS_PRIOR}},
    {"OBV", "ON BALANCE VOLUME", FN, 0, {}},
    {"OVER", "ONE ARRAY CROSSES ANOTHER", FN, 2, {&ARRAY, &ARRAY}},
    {"PDI", "POS DIRECTIONAL MOVEMENT", FN, 1, {&PERIODS}},
    {"PVI", "POSITIVE VOLUME INDICATOR", FN, 0, {}},
    {"ROC", "RATE OF CHANGE", FN, 3, {&ARRAY, &PERIODS, &PERCENT_DOLLAR}},
    {"RSI", "WILDER'S RELATIVE STRENGTH", FN, 1, {&PERIODS}},
    {"SLOPE", "SLOPE OF LINREG LINE", FN, 1, {&ARRAY}},
    {"STOCH", "STOCHASTIC OSCILLATOR", FN, 2, {&PERIODS, &SLOWING}},
    {"SUB", "SUBTRCT 2ND ARRAY FROM 1ST", FN, 2, {&ARRAY, &ARRAY}},
    {"SUM", "SUM OF ARRAY FOR PERIOD", FN, 2, {&ARRAY, &PERIODS}},
    {"V", "VOLUME PRICE ARRAY", PRICE, 1, {&DAYS_PRIOR}},
    {"VOL", "VOLATILITY INDICATOR", FN, 2, {&PERIODS, &ROC_PERIODS}},
    {"WRITE", "WRITE WITHOUT NEWLINE", FN, 0, {}},
    {"WRITELN", "WRITE WITH NEWLINE", FN, 0, {}},
};

std::string formula_list_line(const FormulaEntry& entry)
{
    // The name is cut to seven characters for the list alone, so MACDTRIGGER appears as "MACDTRI -
    // VALUE OF MACD TRIG". Shorter names are not padded. The finished call takes the full name
    // from the entry.
    return std::string(entry.name).substr(0, 7) + " - " + entry.description;
}

// Strips white space from both ends. A text of blanks moves begin up to end, which stops the
// second loop at once and gives an empty string. The casts to unsigned char are needed because
// isspace is undefined for negative char values.
static std::string trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isspace(static_cast<unsigned char>(text[begin])))
        begin++;
    while (end > begin && isspace(static_cast<unsigned char>(text[end - 1])))
        end--;
    return text.substr(begin, end - begin);
}

// Functions get round brackets and price arrays square ones. For MOV the answers " C ", "10" and
// "e" give MOV(C,10,'E'); for the array C the answer "-1" gives C[-1]; an entry without parameters
// still gets its brackets, as in AD().
std::string formula_text(const FormulaEntry& entry, const std::vector<std::string>& answers)
{
    bool function = entry.kind == FormulaKind::FUNCTION;
    std::string text = entry.name;
    text += function ? '(' : '[';
    // The second bound keeps a short answer list from being read past its end; the missing
    // parameters are then left out together with their commas.
    for (int i = 0; i < entry.params && i < static_cast<int>(answers.size()); i++) {
        std::string answer = trimmed(answers[i]);
        if (entry.param[i]->kind == AnswerKind::LETTER) {
            for (char& ch : answer)
                ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
            // The quotes go on after trimming, so no blank ends up between them. An empty letter
            // answer becomes two quotes with nothing inside.
            answer = "'" + answer + "'";
        }
        if (i > 0)
            text += ',';
        text += answer;
    }
    text += function ? ')' : ']';
    return text;
}

int formula_list_top(int cursor_row)
{
    // The list box spans nine rows from its top. A cursor on rows 0 to 11 gives rows 12 to 20, and
    // a cursor from row 12 on gives rows 3 to 11, so the box does not cover the cursor's row.
    return cursor_row < 12 ? 12 : 3;
}

// ---------------------------------------------------------------------------
// The list and the prompts

namespace {

constexpr int LIST_HELP = 101;

// Carries the list position from pick_formula to build_formula, which places its prompt window by
// it. The starting value serves a build_formula call made before any list was opened.
struct FormulaState {
    int list_top = 12;   // where the last list opened; the prompts go below its top
};
FormulaState formula;

// Room for an answer with its terminator: a name its format's width + 2, a
// value 10, a number 7, a letter 3.
int slot_size(const FormulaParam& param)
{
    switch (param.kind) {
    case AnswerKind::NAME:
        return static_cast<int>(strlen(param.format)) + 2;
    case AnswerKind::VALUE:
        return 10;
    case AnswerKind::NUMBER:
        return 7;
    case AnswerKind::LETTER:
        return 3;
    }
    // Reached only when kind holds a value outside the four enumerators; it keeps the function
    // from ending without a result.
    return 3;
}

}  // namespace

// Handed to string_pick as its callback. Neither call names a window, so the list's own window has
// to be the active one when this runs.
void formula_list_opened()
{
    add_shadow();
    win_title("Formula Builder", TITLE_CENTRE, 0x0F);
}

std::optional<std::string> pick_formula()
{
    int cursor_screen_row = 0;
    int col = 0;
    // The cursor position is taken before the list opens, since it belongs to the window the
    // caller was working in.
    win_cursor_screen(&cursor_screen_row, &col);
    formula.list_top = formula_list_top(cursor_screen_row);
    std::vector<std::string> entries;
    for (const FormulaEntry& entry : formula_table)
        entries.push_back(formula_list_line(entry));
    // build_formula changes the help category with each prompt, so the caller's category is kept
    // here and put back after both a finished and a cancelled build.
    int saved_help = help_current_category();
    help_category(LIST_HELP);
    PickBox box;
    box.top = formula.list_top;
    box.left = 2;
    box.bottom = formula.list_top + 8;
    box.right = 77;
    box.border = 0;
    box.border_attr = 0x4F;
    box.window_attr = 0x3E;
    box.bar_attr = 0x70;
    int chosen = string_pick(box, entries, 0, formula_list_opened);
    std::optional<std::string> text;
    // A cancelled list gives no valid index, and text then stays nullopt, the same result as a
    // prompt that was broken off.
    if (chosen >= 0 && chosen < FORMULA_ENTRIES)
        text = build_formula(formula_table[chosen]);
    help_category(saved_help);
    return text;
}

std::optional<std::string> build_formula(const FormulaEntry& entry)
{
    std::vector<std::string> answers;
    if (entry.params > 0) {
        // The window starts two rows below the list's top and grows by one row per parameter: with
        // the list at row 12, one parameter gives rows 14 to 18 and three give rows 14 to 20.
        int top = formula.list_top + 2;
        WindowRecord prompts = {static_cast<int16_t>(top), 2, static_cast<int16_t>(formula.list_top + entry.params + 5),
                                62, 0x43, 0x0F, 0, TITLE_CENTRE, entry.description};
        open_window(prompts);
        bool complete = true;
        for (int i = 0; i < entry.params && complete; i++) {
            const FormulaParam& param = *entry.param[i];
            help_category(param.help);
            win_print(("\nEnter " + std::string(param.prompt) + " : ").c_str());
            // The size from slot_size includes the terminator, and the slot starts as all NULs, so
            // input_line begins with an empty answer.
            std::string slot(slot_size(param), '\0');
            complete = input_line(slot.data(), static_cast<int>(slot.size()), param.format) == 0;
            // Copying through c_str stops at the first NUL, which leaves the unused rest of the
            // slot out of the answer. After a cancelled prompt the answer is stored too, but the
            // whole list is then dropped.
            answers.push_back(slot.c_str());
        }
        // Closed before the result is examined, so that a cancelled build leaves no prompt window
        // behind.
        close_window();
        if (!complete)
            return std::nullopt;
    }
    return formula_text(entry, answers);
}
