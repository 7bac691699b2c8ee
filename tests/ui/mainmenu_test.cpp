// The main menu screen, the file dialogs and running a script from the menu.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/run.h"
#include "shell/startup.h"
#include "toolkit/help.h"
#include "toolkit/screen.h"
#include "ui/mainmenu.h"
#include "ui/menu_fixture.h"

namespace {

// Drives the main menu, its submenus, the file dialogs and a script run with scripted keys, and
// checks what they leave on the screen. A test usually draws the main screen, queues keys and
// calls run_main_menu, which either returns a code or throws KeyScriptExhausted when it wants a
// key that is not there. The throw leaves the open windows in place for inspection, so they have
// to be closed before the next run in the same test. The run tests also swap the global run_hooks
// and put them back afterwards.
class MainMenuTest : public MenuScreen {};

TEST_F(MainMenuTest, ItemsAttributesAndKeyLine)
{
    setup_main_screen(false);
    // With no keys queued, the menu draws itself and throws at its first read.
    EXPECT_THROW(run_main_menu(), KeyScriptExhausted);
    struct Item {
        int row;
        const char* text;
        // Usually the first letter, at column 25. "Define Ticker List" is chosen with T, seven
        // characters further on, hence 32.
        int select_col;   // column of the selection character
    } items[] = {
        {8, "Configure KEL", 25},  {10, "Define Ticker List", 32}, {12, "Build or Run Selection", 25},
        {14, "Edit A KEL Script", 25}, {16, "Run KEL Script", 25}, {18, "View Charts", 25}, {20, "Quit", 25},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.text);
        EXPECT_EQ(glyphs(item.row, 25, static_cast<int>(std::strlen(item.text))), item.text);
        // The bar paints over the item's usual colours, so the two-colour check below does not
        // apply to this row.
        if (item.row == 8) {
            EXPECT_EQ(attr_at(item.row, 25), 0x71) << "the bar starts on the first item";
            continue;
        }
        EXPECT_EQ(attr_at(item.row, item.select_col), 0x1F);
        EXPECT_EQ(attr_at(item.row, item.select_col + 1), 0x1B);
    }
    EXPECT_EQ(attr_at(10, 25), 0x1B) << "'D' of Define is plain";
    EXPECT_NE(glyphs(5, 20, 41).find("Main Menu"), std::string::npos);
    EXPECT_EQ(attr_at(5, 37), 0x4F);
    EXPECT_EQ(attr_at(6, 61), 7) << "the menu's shadow";
    EXPECT_EQ(attr_at(7, 40), 0x1E) << "the menu window";
    EXPECT_EQ(attr_at(3, 3), 0x73) << "the background";
    std::string banner = glyphs(1, 1, 78);
    EXPECT_NE(banner.find(" kel " + std::string(KEL_VERSION)), std::string::npos) << banner;

    // The 80 counts screen cells, not bytes: ░ fills one cell but takes several bytes in UTF-8.
    EXPECT_EQ(glyphs(24, 0, 80),
              "░[F1]=Help░░░░░░░░░░░░░░░░░░░░░░░Select Choice░░░░░░░░░░░░░░░░░░░░░[ESC]=Quit░░░");
    EXPECT_EQ(attr_at(24, 1), 0x4F);
    EXPECT_EQ(attr_at(24, 0), 0x4F);
    EXPECT_EQ(toolkit.fill_char, ' ') << "the fill character is put back";
}

TEST_F(MainMenuTest, MissingConfigurationBlinksHelp)
{
    setup_main_screen(true);
    // 0xCF is the usual 0x4F with the high bit, 0x80, set, which is the blink bit of a text
    // attribute. The middle of the key line keeps 0x4F.
    EXPECT_EQ(attr_at(24, 1), 0xCF);
    EXPECT_EQ(attr_at(24, 35), 0x4F);
}

TEST_F(MainMenuTest, EscAndQuitLeave)
{
    setup_main_screen(false);
    keys("Esc");
    EXPECT_EQ(run_main_menu(), 0);
    keys("q");
    EXPECT_EQ(run_main_menu(), 9);
    // The bar starts on the first item again in this run, so Up wraps round to Quit, the last one.
    keys("Up Enter");
    EXPECT_EQ(run_main_menu(), 9);
}

TEST_F(MainMenuTest, TickerItemOpensTheTickerListMenu)
{
    setup_main_screen(false);
    keys("t");
    EXPECT_THROW(run_main_menu(), KeyScriptExhausted);
    EXPECT_TRUE(on_screen("Define or Modify Ticker List"));
    while (win_active() > 2) win_close();
    // The throw left the ticker menu open. With the windows closed down to two, Esc reaches the
    // main menu and not the submenu.
    keys("Esc");
    EXPECT_EQ(run_main_menu(), 0);
}

// Edit and Build open the same kind of submenu; the title and dialog_mode(), 0 or 1, tell them
// apart.
TEST_F(MainMenuTest, SubmenuInBothModes)
{
    setup_main_screen(false);
    keys("e");
    EXPECT_THROW(run_main_menu(), KeyScriptExhausted);
    EXPECT_TRUE(on_screen("Edit KEL Script"));
    EXPECT_EQ(glyphs(12, 30, 11), "Create New ");
    EXPECT_EQ(attr_at(12, 30), 0x3F);
    EXPECT_EQ(attr_at(14, 30), 0x5F);
    EXPECT_EQ(attr_at(14, 34), 0x5E) << "the 'O' of Old";
    EXPECT_EQ(dialog_mode(), 0);
    while (win_active() > 2) win_close();

    keys("b");
    EXPECT_THROW(run_main_menu(), KeyScriptExhausted);
    EXPECT_TRUE(on_screen("Build or Run Selection"));
    EXPECT_EQ(dialog_mode(), 1);
}

TEST_F(MainMenuTest, UnderMonochromeEveryBarShowsReversed)
{
    toolkit.video.monochrome = true;
    // Two files of each kind, so that both picks have a second row without the bar to compare
    // with.
    touch(dir / "one.kel");
    touch(dir / "two.kel");
    touch(dir / "list.tck");
    touch(dir / "more.tck");
    struct Case {
        const char* what;
        const char* keys;
        // A plain function pointer is enough, since the lambdas capture nothing; each one opens
        // the screen its case looks at.
        void (*open)();
        int bar_row, bar_col, other_row;
    } cases[] = {
        {"main menu", "", [] { setup_main_screen(false); run_main_menu(); }, 8, 25, 10},
        {"submenu", "e", [] { setup_main_screen(false); run_main_menu(); }, 12, 30, 14},
        {"script pick", "Down", [] { pick_file("*.KEL"); }, 5, 4, 6},
        {"ticker list pick", "Down", [] { pick_ticker_file(); }, 5, 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The keys must be queued before the screen opens, because open() reads them until they
        // run out.
        keys(c.keys);
        EXPECT_THROW(c.open(), KeyScriptExhausted);
        EXPECT_TRUE(mono_at(c.bar_row, c.bar_col).reverse);
        EXPECT_FALSE(mono_at(c.other_row, c.bar_col).reverse);
        while (win_active()) win_close();
    }
}

TEST_F(MainMenuTest, CreateNewRefusesAnExistingNameAndAsksAgain)
{
    // The name on disk is in capitals while the typed one is not, so the clash must be found
    // regardless of case.
    touch(dir / "ABC.KEL", "x\n");
    setup_main_screen(false);
    // The first Enter meets an empty name and is not accepted: the question stays, and "abc" is
    // typed into it.
    keys("e n Enter \"abc\" Enter");
    EXPECT_THROW(run_main_menu(), KeyScriptExhausted);
    EXPECT_TRUE(on_screen("'abc.KEL' already exists.")) << screen_text();
    while (win_active() > 2) win_close();

    // Any key after the message: the question again.
    keys("e n \"abc\" Enter x \"abcdefgh\"");
    // The x only dismisses the message. Had it reached the field, the name would begin with x
    // instead of reading abcdefg.
    EXPECT_THROW(run_main_menu(), KeyScriptExhausted);
    EXPECT_TRUE(on_screen("Enter New KEL Script Name: abcdefg.KEL")) << "seven characters at most";
    EXPECT_FALSE(on_screen("already exists"));
    while (win_active() > 2) win_close();

    keys("e n \"abcd\" Enter");
    EXPECT_THROW(run_main_menu(), KeyScriptExhausted);
    EXPECT_TRUE(on_screen(" Editing abcd.KEL ")) << "the editor opens on the new name";
    while (win_active() > 2) win_close();

    // The same question reached through Build leads to the selection builder instead of the
    // editor.
    keys("b n \"a.b\" Enter");
    EXPECT_THROW(run_main_menu(), KeyScriptExhausted);
    EXPECT_TRUE(on_screen("KEL Selection Creation")) << "the builder opens on the new name";
    while (win_active() > 2) win_close();

    keys("e n \"ab\" Esc Esc Esc");   // Esc in the dialog, then the submenu, then the menu
    EXPECT_EQ(run_main_menu(), 0);
}

TEST_F(MainMenuTest, PickFileShowsTheHintAndTheList)
{
    touch(dir / "one.kel");
    touch(dir / "two.KEL");
    touch(dir / "list.tck");
    touch(dir / "_RUNSEL.KEL");   // the selection builder's own: never listed
    keys("Down");
    // The pattern is in capitals but also finds one.kel. Down moves the bar onto the first file,
    // on row 5.
    EXPECT_THROW(pick_file("*.KEL"), KeyScriptExhausted);
    EXPECT_TRUE(on_screen("Select a file from the list above either by typing the"));
    EXPECT_EQ(glyphs(5, 4, 8), " one.kel");
    EXPECT_FALSE(on_screen("_RUNSEL"));
    EXPECT_EQ(attr_at(5, 4), 0x70);
    EXPECT_EQ(attr_at(6, 4), 0x0F);
    EXPECT_EQ(help_current_category(), 14);
    while (win_active()) win_close();

    keys("Down Enter");
    // The dialog returns a full path with links resolved, so the expected one goes through
    // canonical() as well; a temporary directory may itself be reached through a link.
    EXPECT_EQ(pick_ticker_file(), (std::filesystem::canonical(dir) / "list.tck").string());
    EXPECT_EQ(win_active(), 0) << "the hint window is closed";
    keys("Esc");
    // Esc gives an empty string, which callers must tell apart from a path.
    EXPECT_EQ(pick_ticker_file(), "");
}

// A compile that fails with -1 without touching anything.
int16_t failing_compile(const char*, uint16_t)
{
    return -1;
}

TEST_F(MainMenuTest, RunScriptReportsAndWaitsEvenWhenTheScriptFails)
{
    // With a single script and a single ticker list, Down Enter picks the right file in both
    // dialogs.
    touch(dir / "list.tck", "ABC\n");
    touch(dir / "bad.kel", "junk\n");
    RunHooks saved = run_hooks;
    // Clears the other hooks, so the failing compile is the only one installed.
    run_hooks = {};
    run_hooks.compile = failing_compile;
    setup_main_screen(false);
    // Keys pressed during the run are dropped; the wait then wants a key.
    keys("r Down Enter Down Enter x y");
    // This throw comes from the wait after the report: x and y were discarded during the run. Had
    // either survived, it would have ended the wait.
    EXPECT_THROW(run_main_menu(), KeyScriptExhausted);
    run_hooks = saved;
    EXPECT_TRUE(on_screen("KEL error code -1 ")) << screen_text();
    EXPECT_TRUE(on_screen("Please press a key to continue "));
    close_run_windows();
}

// The real compiler's report in the run window (inside its border): its
// line, the script line and the caret, then the menu's own lines; a
// warning the same way.
TEST_F(MainMenuTest, RunScriptShowsTheCompileErrorWhereItIs)
{
    touch(dir / "list.tck", "ABC\n");
    // install_engine() changes the global hooks, so they are saved first and restored after the
    // last case.
    RunHooks saved = run_hooks;
    install_engine();
    setup_main_screen(false);
    const struct {
        const char* script;
        // Expected screen rows from the top of the run window down. In the first script the tab
        // shows as four blanks and "x := " takes five more, so the caret follows nine blanks and
        // stands under the r of rsii.
        std::vector<std::string> rows;
    } cases[] = {
        {"x := 1;\n\tx := rsii(14);\n",
         {"##line 2 : Unknown function rsii", "    x := rsii(14);", "         ^ rsii is not a built-in function; did you mean rsi?",
          "KEL error code -1"}},
        {"if rsii < 70 then writeln(ticker);\n", {"Warning: line 1: rsii is never assigned, it reads as 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Rewrites the same file for each case, so the same keys pick it again.
        touch(dir / "bad.kel", c.script);
        keys("r Down Enter Down Enter");
        EXPECT_THROW(run_main_menu(), KeyScriptExhausted);
        // Row i + 1 and column 1 skip the window's border. Just the length of the expected text is
        // compared, so whatever follows on the row is ignored.
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(glyphs(static_cast<int>(i) + 1, 1, static_cast<int>(c.rows[i].size())), c.rows[i]) << screen_text();
        close_run_windows();
        while (win_active()) win_close();
    }
    run_hooks = saved;
}

}  // namespace
