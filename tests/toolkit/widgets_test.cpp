// Menus, forms, pick lists, key bindings and boxes on the memory screen.
#include <gtest/gtest.h>

#include <cstring>

#include "toolkit/form.h"
#include "toolkit/keyboard.h"
#include "toolkit/menu.h"
#include "toolkit/msgbox.h"
#include "toolkit/picklist.h"
#include "toolkit/tk_fixture.h"
#include "toolkit/tkerror.h"

namespace {

// Runs menus, forms, pick lists and error boxes from key scripts on a memory screen, then checks
// the result, the changed buffers or the cells drawn. A script that ends with a closing key lets
// the widget return; one that stops short makes it throw KeyScriptExhausted with its window still
// up, which is how the tests look at a widget in mid-use. Mouse buttons, key bindings and list
// attributes are set globally, so tests that change them put them back. Cells are given as screen
// positions, one row and column further in than the window's corner for the inside.
int routine_calls = 0;
void count_call() { ++routine_calls; }

class MenuTest : public MemoryScreen {
protected:
    // Builds a menu of three items with the results 1, 2 and 7. Beta has a routine, which is
    // called in place of returning a result; Gamma has a selection character in mid-word and a hot
    // key. Needed before each run, because menu_run closes the window.
    void define()
    {
        routine_calls = 0;
        ASSERT_EQ(menu_begin(5, 20, 12, 40, 0, 0x4F, 0x1E, nullptr), 0);
        menu_item(1, 2, "Alpha", 'A', 1, nullptr, 0, 2);
        menu_item(2, 2, "Beta", 'B', 2, count_call, 0, 3);
        menu_item(3, 2, "Gamma", 'm', 7, nullptr, 0x2200, 4);
        ASSERT_EQ(menu_end(1, 0x1B, 0x1F, 0x12, 0x71), 0);
    }
    struct Case {
        const char* script;
        int result;
        int calls;
    };
    // Runs the menu once a case: its result, the routine's calls, the window closed.
    void expect_runs(std::initializer_list<Case> cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.script);
            define();
            // Each script ends with the key or press that closes the menu, so that no keys are
            // left over for the next case.
            keys(c.script);
            EXPECT_EQ(menu_run(), c.result);
            EXPECT_EQ(routine_calls, c.calls);
            EXPECT_EQ(win_active(), 0) << "the menu window is closed";
        }
    }
};

TEST_F(MenuTest, KeysChooseItems)
{
    // The bar wraps, so Up from Alpha reaches Gamma. In the last case Enter on Beta calls the
    // routine and leaves the bar there, and Up then Enter returns Alpha's 1.
    expect_runs({
        {"Enter", 1, 0},
        {"Esc", 0, 0},
        {"Down Down Enter", 7, 0},
        {"Up Enter", 7, 0},
        {"End Home Enter", 1, 0},
        {"M", 7, 0},                 // selection character, either case
        {"0x2200", 7, 0},            // hot key
        {"b b Esc", 0, 2},           // a routine keeps the menu open
        {"Down Enter Up Enter", 1, 1},
    });
}

TEST_F(MenuTest, MousePressesChooseItems)
{
    // The window's inside starts at screen row 6, column 21: Alpha is at
    // row 7, Beta at row 8, Gamma at row 9, each from column 23.
    expect_runs({
        {"Click(9,23)", 7, 0},
        {"Click(9,27)", 7, 0},               // the item's last letter
        {"Click(7,25)", 1, 0},
        {"Click(9,28) Click(6,21) Click(2,2) Esc", 0, 0},   // beside the items, outside the window
        {"Click(8,24) Esc", 0, 1},           // a routine keeps the menu open
        {"RightClick(9,23)", 0, 0},          // the right button is Esc
        {"RightClick(0,0)", 0, 0},
        {"WheelDown WheelDown Enter", 7, 0},
    });
    // A right press on an item moves the bar there before its key is taken.
    mouse_buttons(KEY_ENTER, KEY_DOWN, KEY_F1);
    define();
    // The press puts the bar on Beta, the Down bound to the right button moves it to Gamma, and
    // Enter returns 7. Without the first move, Down would go from Alpha to Beta and Enter would
    // call the routine.
    keys("RightClick(8,23) Enter");
    EXPECT_EQ(menu_run(), 7);
    // The button keys are global; other tests here count on the right button being Esc.
    mouse_buttons_default();
}

TEST_F(MenuTest, DrawsAttributesAndBar)
{
    define();
    keys("Down");
    // The script has no closing key, so the menu is still drawn when the exception arrives; the
    // fixture's TearDown closes its window.
    EXPECT_THROW(menu_run(), KeyScriptExhausted);
    EXPECT_EQ(glyphs(7, 23, 5), "Alpha");
    EXPECT_EQ(attr_at(7, 23), 0x1F) << "selection character";
    EXPECT_EQ(attr_at(7, 24), 0x1B);
    EXPECT_EQ(attr_at(8, 23), 0x71) << "bar";
    EXPECT_EQ(attr_at(9, 25), 0x1F) << "the 'm' of Gamma";
}

TEST_F(MenuTest, MisuseSetsErrors)
{
    menu_begin(5, 20, 12, 40, 0, 0x4F, 0x1E, nullptr);
    // Each step out of order returns -1 and leaves its reason in toolkit_error, and a new
    // menu_begin starts again after a failed definition.
    EXPECT_EQ(menu_end(1, 1, 1, 1, 1), -1);
    EXPECT_EQ(toolkit_error.code, TK_NO_MENU_ITEMS);
    menu_begin(5, 20, 12, 40, 0, 0x4F, 0x1E, nullptr);
    menu_item(1, 1, "x", 'x', 1, nullptr, 0, 0);
    EXPECT_EQ(menu_run(), -1);
    EXPECT_EQ(toolkit_error.code, TK_NO_MENU_END);
    // Row 40 is below the 25-row screen; the error is reported when the menu is run.
    menu_begin(5, 20, 40, 40, 0, 0x4F, 0x1E, nullptr);
    menu_item(1, 1, "x", 'x', 1, nullptr, 0, 0);
    menu_end(1, 1, 1, 1, 1);
    EXPECT_EQ(menu_run(), -1);
    EXPECT_EQ(toolkit_error.code, TK_BAD_COORDINATES);
}

// Reads the form's next key itself and can end the form by setting the flag. The key is returned
// in either case, and the form then leaves it in result, so F3 shows up there as KEY_F3 and not as
// 1.
int end_on_f3_hook(int* end_flag)
{
    int key = key_read();
    if (key == KEY_F3)
        *end_flag = 1;
    return key;
}

int refuse_x(const char* text)
{
    const char* x = std::strchr(text, 'x');
    // Positions count from 1 because 0 means the text is accepted: "abxd" gives 3.
    return x ? static_cast<int>(x - text) + 1 : 0;
}

class FormTest : public MemoryScreen {
protected:
    // One byte longer than the seven-character format, for the terminating null; second is
    // likewise 6 for 5. The form fills the text with blanks to the format's length.
    char first[8] = "ab";
    char second[6] = "  200";
    int result = 0;
    void define(int options = 0, FieldValidate validate = nullptr)
    {
        // The inside starts at screen row 3, column 3, so the field at 1, 1 is drawn from row 4,
        // column 4.
        win_open(2, 2, 12, 60, 0, 0x1F, 0x1E);
        form_begin(0x0F, 0x3F);
        form_field(1, 1, first, "*******", options, 1, validate, 22);
        form_field(2, 1, second, "%%%%%", 0, 2, nullptr, 21);
        form_key_hook(end_on_f3_hook, &result);
    }
};

TEST_F(FormTest, EndsByEnterOnLastFieldF3OrEsc)
{
    define();
    keys("\"xy\" Enter \"9\" Enter");
    EXPECT_EQ(form_run(), 0);
    EXPECT_EQ(result, KEY_ENTER);
    EXPECT_STREQ(first, "xy     ");
    // Typing replaces characters in place: the 9 takes the first blank of "  200" and the rest
    // stays.
    EXPECT_STREQ(second, "9 200");

    define();
    keys("\"q\" F3");
    EXPECT_EQ(form_run(), 0);
    EXPECT_EQ(result, KEY_F3);
    EXPECT_STREQ(first, "qy     ");

    define();
    // Both fields are edited before Esc, to show that the edits are held apart from the buffers
    // until the form ends normally.
    keys("\"zzz\" Down \"1\" Esc");
    EXPECT_EQ(form_run(), 1);
    EXPECT_EQ(result, KEY_ESC);
    EXPECT_STREQ(first, "qy     ") << "Esc leaves the buffers unchanged";
    EXPECT_STREQ(second, "9 200");
}

TEST_F(FormTest, FormatAndOptionsApply)
{
    std::strcpy(first, "  ab");
    define(FIELD_LEADING_TO_END | FIELD_UPPER);
    keys("End \"c\" Enter \"a\" Enter");   // "a" refused in a digit field
    EXPECT_EQ(form_run(), 0);
    // The leading blanks move to the end, so End puts the cursor after "ab". FIELD_UPPER changes
    // the typed c but not the letters already there.
    EXPECT_STREQ(first, "abC    ");
    EXPECT_STREQ(second, "  200");

    char text[8] = "x  ";
    // Works the other way round from FIELD_LEADING_TO_END, within the given length of 3.
    trailing_blanks_to_front(text, 3);
    EXPECT_STREQ(text, "  x");
}

TEST_F(FormTest, ValidationKeepsTheCursorInTheField)
{
    std::strcpy(first, "abxd");
    define(0, refuse_x);
    // Enter is refused: the cursor goes to the 'x'; typing replaces it.
    keys("Enter \"c\" Enter F3");
    // refuse_x gives 3 for "abxd", so the cursor lands on the third character and the c replaces
    // it. The second Enter is then accepted, and F3 ends the form from the next field.
    EXPECT_EQ(form_run(), 0);
    EXPECT_STREQ(first, "abcd   ");
}

TEST_F(FormTest, AFullFieldTakesNoMoreCharacters)
{
    struct Case {
        const char* keys;
        const char* text;
    } cases[] = {
        {"\"abcdefgh\" F3", "abcdefg"},            // the eighth is refused, not typed over the seventh
        {"\"abcdefg\" Left \"X\" F3", "abcdeXg"},   // a move lets it take characters again
        {"\"abcdefg\" Backspace \"XY\" F3", "abcdefX"},   // Backspace takes back the last one
        {"\"abcdefg\" Home Ins \"X\" F3", "abcdefg"},    // an insert would push the g out
        {"\"abcdef\" Home Ins \"X\" \"Y\" F3", "Xabcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // A form that ends normally writes its text back, so the buffer is emptied for each case.
        std::strcpy(first, "");
        define();
        keys(c.keys);
        EXPECT_EQ(form_run(), 0);
        EXPECT_STREQ(first, c.text);
        while (win_active()) win_close();
    }
}

TEST_F(FormTest, AFieldShowingPartOfItsTextScrollsWithMarks)
{
    // Twenty characters for the format and one for the null; eight of them are shown at a time.
    char path[21] = "";
    const std::string format(20, '*');
    auto run = [&](const char* script, bool continues = false) {
        win_open(2, 2, 12, 60, 0, 0x1F, 0x1E);
        form_begin(0x0F, 0x3F);
        form_field(1, 1, path, format.c_str(), 0, 1, nullptr, 22);
        EXPECT_EQ(form_field_shown(8), 0);
        form_field_continues(continues);
        form_key_hook(end_on_f3_hook, &result);
        keys(script);
        return form_run();
    };
    // After ten characters the cursor is at index 10 in the last column, so the view starts at
    // index 3 and « stands over the d. After Home, » stands over the h. Seven times Right puts the
    // cursor on that column, and the h is shown instead of the mark.
    struct Case {
        const char* keys;
        const char* shown;   // columns 4 to 11 of screen row 4
        int cursor_col;
    } cases[] = {
        {"\"abcdefghij\"", "«efghij ", 11},
        {"\"abcdefghij\" Home", "abcdefg»", 4},
        {"\"abcdefghij\" Home Right Right Right Right Right Right Right", "abcdefgh", 11},
        {"\"abcdefghij\" Home End", "«efghij ", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::strcpy(path, "");
        // No closing key, so the cursor and the view can be checked while the field is being
        // edited.
        EXPECT_THROW(run(c.keys), KeyScriptExhausted);
        EXPECT_EQ(glyphs(4, 4, 8), c.shown);
        int row = 0, col = 0;
        win_cursor_screen(&row, &col);
        EXPECT_EQ(col, c.cursor_col);
        EXPECT_EQ(glyphs(4, 12, 1), " ") << "nothing drawn past the shown columns";
        while (win_active()) win_close();
    }
    std::strcpy(path, "");
    EXPECT_EQ(run("\"abcdefghij\" Home F3"), 0);
    EXPECT_EQ(std::string(path), "abcdefghij" + std::string(10, ' ')) << "the whole text, not the part shown";
    EXPECT_EQ(glyphs(4, 4, 8), "abcdefg»") << "the form drawn as it ends";
    while (win_active()) win_close();

    // A field standing for the start of a longer text.
    std::strcpy(path, "short");
    EXPECT_EQ(run("F3", true), 0);
    // The text fits in eight columns, but the mark is shown all the same because the field was
    // said to continue.
    EXPECT_EQ(glyphs(4, 4, 8), "short  »");

    form_begin(1, 1);
    form_field(1, 1, path, format.c_str(), 0, 1, nullptr, 22);
    // The shown width must be from 1 to the format's length: 21 is one more than the 20 there are,
    // and 0 shows nothing.
    EXPECT_EQ(form_field_shown(21), -1);
    EXPECT_EQ(form_field_shown(0), -1);
    EXPECT_EQ(toolkit_error.code, TK_BAD_COORDINATES);
}

TEST_F(FormTest, DrawsFieldAttributes)
{
    define();
    EXPECT_THROW(form_run(), KeyScriptExhausted);
    EXPECT_EQ(glyphs(4, 4, 7), "ab     ");
    EXPECT_EQ(attr_at(4, 4), 0x3F) << "active field";
    EXPECT_EQ(attr_at(5, 4), 0x0F);
    // Starting a new form drops the fields defined before, so running it finds none.
    form_begin(1, 1);
    EXPECT_EQ(form_run(), -1);
    EXPECT_EQ(toolkit_error.code, TK_NO_FIELDS);
}

uint8_t marks[3] = {0x17, 0x17, 0x17};
// Flips the attribute of the entry under the bar between 0x17 and 0x1E, in the array that
// pick_attributes was given, so that the list shows it. Returning 0 keeps the list open.
int toggle_mark(int)
{
    uint8_t& m = marks[pick_current()];
    m = m == 0x17 ? 0x1E : 0x17;
    return 0;
}

class PickTest : public MemoryScreen {};

TEST_F(PickTest, StringPickMovesJumpsAndReturns)
{
    std::vector<std::string> entries = {"apple", "banana", "blueberry", "cherry"};
    PickBox box{3, 3, 8, 40, 1, 2, 0x17, 0x74};
    struct Case {
        const char* script;
        int result;
    } cases[] = {
        {"Enter", 0}, {"Esc", -1}, {"Down Down Enter", 2}, {"b b Enter", 2}, {"C Enter", 3},
        {"End Up Enter", 2}, {"PgDn Enter", 3}, {"Up Enter", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        keys(c.script);
        // Unlike the menu's, the list's bar stops at the ends: Up from the first entry leaves it
        // there. A second b goes on from banana to blueberry.
        EXPECT_EQ(string_pick(box, entries, 0, nullptr), c.result);
    }
    keys("Enter Down Esc");   // an empty list takes Esc and nothing else
    EXPECT_EQ(string_pick(box, {}, 0, nullptr), -1);
}

TEST_F(PickTest, MousePressesPickEntries)
{
    // The list's inside starts at screen row 4, column 4, four rows high.
    std::vector<std::string> entries = {"apple", "banana", "blueberry", "cherry", "date", "elder"};
    // Rows 4 to 7 show four of the six entries, so row 6 is entry 2. After End they show entries 2
    // to 5, and the press on row 4 picks entry 2.
    PickBox box{3, 3, 8, 40, 1, 2, 0x17, 0x74};
    struct Case {
        const char* script;
        int result;
    } cases[] = {
        {"Click(6,10)", 2},
        {"Click(7,39)", 3},                   // anywhere along the entry's row
        {"Click(8,10) Click(5,40) Esc", -1},  // the border
        {"RightClick(5,5)", -1},
        {"WheelDown WheelDown Enter", 2},
        {"End Click(4,5)", 2},                // the list scrolled: its top row shows entry 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        keys(c.script);
        EXPECT_EQ(string_pick(box, entries, 0, nullptr), c.result);
    }
    keys("Click(4,5) Esc");
    EXPECT_EQ(string_pick(box, {}, 0, nullptr), -1) << "an empty list";
}

TEST_F(PickTest, MouseButtonsGiveTheirBoundKeys)
{
    // As in the ticker-list editor: the left button gives Space, which is bound.
    std::vector<std::string> entries = {"AAA", "BBB", "CCC"};
    PickBox box{3, 3, 8, 40, 1, 2, 0x17, 0x74};
    marks[0] = marks[1] = marks[2] = 0x17;
    pick_attributes(marks);
    bind_key(KEY_SPACE, toggle_mark);
    mouse_buttons(KEY_SPACE, KEY_ESC, KEY_F1);
    // The first two presses move the bar to entries 2 and 0 and toggle them. The third is outside
    // the list and must do nothing, or it would toggle entry 0 back; the right press gives Esc
    // even there.
    keys("Click(6,5) Click(4,5) Click(20,5) RightClick(20,5)");
    EXPECT_EQ(string_pick(box, entries, 1, nullptr), -1);
    EXPECT_EQ(marks[0], 0x1E);
    EXPECT_EQ(marks[1], 0x17);
    EXPECT_EQ(marks[2], 0x1E);
    // Screens that read plain keys get the button's key.
    keys("Click(20,5) MiddleClick(0,0) WheelUp");
    // Outside a list the position does not matter: key_read turns the press into the button's key.
    EXPECT_EQ(key_read(), KEY_SPACE);
    EXPECT_EQ(key_read(), KEY_F1);
    EXPECT_EQ(key_read(), KEY_UP);
    mouse_buttons_default();
    unbind_all_keys();
    pick_attributes(nullptr);
    // The next test toggles marks without setting them first, so it needs each one at 0x17.
    marks[0] = marks[1] = marks[2] = 0x17;
}

TEST_F(PickTest, PerEntryAttributesAndBindings)
{
    std::vector<std::string> entries = {"AAA", "BBB", "CCC"};
    PickBox box{3, 3, 8, 40, 1, 2, 0x17, 0x74};
    pick_attributes(marks);
    bind_key(KEY_SPACE, toggle_mark);
    // The last Up leaves the bar on entry 1, since the bar's attribute would hide the mark of the
    // entry it stands on.
    keys("Space Down Down Space Up");
    EXPECT_THROW(string_pick(box, entries, 0, nullptr), KeyScriptExhausted);
    EXPECT_EQ(marks[0], 0x1E);
    EXPECT_EQ(marks[2], 0x1E);
    EXPECT_EQ(attr_at(4, 4), 0x1E);
    EXPECT_EQ(attr_at(5, 4), 0x74) << "the bar";
    EXPECT_EQ(attr_at(6, 4), 0x1E);
    unbind_all_keys();
    pick_attributes(nullptr);
}

TEST_F(PickTest, ErrorBoxBelowOrAboveTheCursor)
{
    win_open(2, 2, 22, 77, 0, 0x1F, 0x1E);
    win_gotoxy(3, 20);   // screen row 6, column 23
    // The box waits for a key and the script is empty, so it is still open when the call throws.
    EXPECT_THROW(error_box("'x' is not a valid data directory"), KeyScriptExhausted);
    // The border is on row 7, just below the cursor, and the text starts in the cursor's own
    // column.
    EXPECT_EQ(glyphs(8, 23, 33), "'x' is not a valid data directory");
    EXPECT_NE(glyphs(7, 21, 37).find("[ Error ]"), std::string::npos);
    EXPECT_EQ(attr_at(8, 22), 0x4F);
    // Closes the box left open by the exception, so that win_gotoxy moves the cursor of the large
    // window again.
    win_close();
    win_gotoxy(18, 5);   // screen row 21: the box goes above
    EXPECT_THROW(error_box("low"), KeyScriptExhausted);
    // The one line of text is on row 19, with the border on rows 18 and 20, so row 21 with the
    // cursor stays uncovered.
    EXPECT_NE(glyphs(19, 0, 30).find("low"), std::string::npos);
}

TEST_F(PickTest, ErrorBoxGivesEachLineItsRow)
{
    win_open(2, 2, 22, 77, 0, 0x1F, 0x1E);
    win_gotoxy(3, 20);   // screen row 6, column 23: the box opens at row 7
    EXPECT_THROW(error_box("Cannot save x.kel\nThe text is still in the editor."), KeyScriptExhausted);
    EXPECT_EQ(glyphs(8, 23, 17), "Cannot save x.kel");
    EXPECT_EQ(glyphs(9, 23, 32), "The text is still in the editor.");
    EXPECT_NE(glyphs(7, 21, 36).find("[ Error ]"), std::string::npos);
    win_close();
    win_gotoxy(18, 5);   // screen row 21: two lines go above, ending at row 20
    EXPECT_THROW(error_box("one\ntwo"), KeyScriptExhausted);
    // With two lines the box grows upwards: the text is on rows 18 and 19, and the lower border
    // stays on row 20.
    EXPECT_NE(glyphs(18, 0, 30).find("one"), std::string::npos);
    EXPECT_NE(glyphs(19, 0, 30).find("two"), std::string::npos);
}

}  // namespace
