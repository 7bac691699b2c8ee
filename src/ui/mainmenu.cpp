// The main menu screen and running scripts from it.
#include "ui/mainmenu.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/output.h"
#include "shell/run.h"
#include "shell/startup.h"
#include "toolkit/files.h"
#include "toolkit/help.h"
#include "toolkit/input.h"
#include "toolkit/keycodes.h"
#include "toolkit/picklist.h"
#include "toolkit/screen.h"
#include "toolkit/tkerror.h"
#include "ui/chart.h"
#include "ui/editor.h"
#include "ui/screens.h"
#include "ui/selection.h"
#include "ui/setup.h"
#include "ui/ticklist.h"

namespace {

// The menu functions take no arguments, so what one of them decides reaches the next through this
// one shared object.
struct MainMenu {
    // Set before the submenu runs. use_old_file, create_new_file and open_follow_on_screen read it
    // to tell which kind of file the user is working on.
    int16_t dialog_mode = 0;          // 0 script, 1 selection
    char banner[72] = "";
    // Held from start_screen until end_screen puts it back; null outside that span.
    ScreenImage* startup_image = nullptr;
};
MainMenu main_menu_state;

void ticker_list_editor() { ticker_menu(); }

void open_follow_on_screen(const std::string& path)
{
    if (main_menu_state.dialog_mode == 1) {
        edit_selection(path.c_str());
        return;
    }
    edit_script(path.c_str());
}

constexpr int HELP_ATTRS[4] = {0x2E, 0x2F, 0x2E, 0x1E};

// Holds only the address of the banner array, which is why it can be a constant although the text
// is written at run time, by setup_main_screen.
constexpr WindowRecord background_window = {1, 1, 23, 78, 0x1F, 0x73, 1, 2, main_menu_state.banner};
constexpr WindowRecord main_menu_window = {5, 20, 22, 60, 0x4F, 0x1E, 0, 2, "Main Menu"};
// Not constant: one submenu serves scripts and selections, and each opener sets the title before
// run_submenu.
WindowRecord submenu_window = {10, 25, 16, 55, 0x1E, 0x5F, 1, 2, nullptr};
constexpr WindowRecord hint_window = {11, 3, 14, 76, 0x4F, 0x0F, 0, 2, nullptr};
WindowRecord create_window = {10, 10, 14, 70, 0x0E, 0x5F, 0, 2, nullptr};

constexpr MenuItemRecord main_menu_items[] = {
    {2, 4, "Configure KEL", 'C', 1, 0, config_screen, 0, 2},
    {4, 4, "Define Ticker List", 'T', 3, 0, ticker_list_editor, 0, 5},
    {6, 4, "Build or Run Selection", 'B', 4, 0, open_selection_menu, 0, 4},
    {8, 4, "Edit A KEL Script", 'E', 2, 0, open_script_menu, 0, 3},
    {10, 4, "Run KEL Script", 'R', 4, 0, run_script_item, 0, 6},
    {12, 4, "View Charts", 'V', 5, 0, view_charts_item, 0, VIEW_CHARTS_HELP},
    {14, 4, "Quit", 'Q', 9, 0, nullptr, 0, 7},
    {},
};
constexpr MenuRecord main_menu = {main_menu_items, &main_menu_window, 0x1B, 0x1F, 0x12, 0x71};

constexpr MenuItemRecord submenu_items[] = {
    {1, 4, "Create New ", 'N', 1, 0, create_new_file, 0, 12},
    {3, 4, "Use Old ", 'O', 2, 0, use_old_file, 0, 13},
    {},
};
constexpr MenuRecord submenu = {submenu_items, &submenu_window, 0x5F, 0x5E, 0x72, 0x3F};

constexpr PickBox script_pick_box = {3, 3, 10, 76, 0, 0x74, 0x0F, 0x70};
constexpr PickBox ticker_pick_box = {3, 3, 10, 76, 0, 0x74, 0x2F, 0x70};

void help_for_main_menu() { help_place(14, 10, 23, 70); }
void help_for_submenu() { help_place(6, 5, 22, 75); }

// Returns the chosen name, or an empty string when nothing was chosen; callers test for that. The
// hint window is open only while the list is up.
std::string pick_with_hint(const PickBox& box, const char* pattern)
{
    open_window(hint_window);
    win_print("    Select a file from the list above either by typing the \n");
    // The window holds two lines: a final line feed would scroll the first away.
    win_print("    first character of the file name or by using the arrows");
    // The selection builder's run script is kel's own, not the user's.
    std::string chosen = file_pick(box, pattern, nullptr, RUN_SCRIPT);
    close_window();
    return chosen;
}

// The end of a run: the arrows, PgUp, PgDn, Home and End scroll the
// message window over the whole run; any other key ends the wait and is
// returned (C charts a profit test's trades when `chartable`).
int read_back_run(bool chartable)
{
    // The titles and the scrolling below act on the active window, so the message window has to be
    // made active first.
    win_activate(shell.message_window);
    if (win_kept_lines() > 0)
        win_title_bottom(" Up Down PgUp PgDn Home End: earlier lines ", 2, 0x0F);
    if (chartable)
        win_title_bottom(" C: charts of the trades ", 50, 0x0F);
    int key;
    // A key that win_scroll_key accepts has done its scrolling and the next one is read; the first
    // it declines is left in `key` for the caller.
    while (win_scroll_key(key = key_read())) {
    }
    return key;
}

// Help boxes are placed differently over the submenu, so the main menu's placement is put back
// once the submenu returns.
void run_submenu()
{
    help_for_submenu();
    run_menu(submenu);
    help_for_main_menu();
}

// The banner's version: "%d.%d" from the build's version text.
void format_banner(char* banner, size_t size)
{
    // Both numbers stay 0 if the version text does not start with digits. With one-digit numbers
    // the banner takes 52 characters and its end mark, well within the 72 bytes of the array.
    int major = 0, minor = 0;
    std::sscanf(KEL_VERSION, "%d.%d", &major, &minor);
    std::snprintf(banner, size, " kel %d.%d - stock screening and trading-rule testing ", major, minor);
}

}  // namespace

int16_t dialog_mode()
{
    return main_menu_state.dialog_mode;
}

// On failure nothing has been redirected or saved yet, so the caller leaves without end_screen.
// The error goes to standard error because there is no full screen to show it on.
int start_screen()
{
    std::string error;
    if (screen_start_terminal(TerminalUse::FULL_SCREEN, &error) != 0) {
        std::fprintf(stderr, "%s\n", error.c_str());   // the text names kel already
        return -1;
    }
    // Standard-output text of the engine, and the market-data modules'
    // reports, go to the error box while the full screen is up.
    shell.screen_sink = report_in_error_box;
    output_channels.complaints.error = report_in_error_box;
    output_channels.complaints.message = report_in_error_box;
    main_menu_state.startup_image = save_screen(7);
    return 0;
}

// Undoes start_screen. The reports are detached from the error box before the screen ends, since
// the box can be drawn only while it is up.
void end_screen()
{
    restore_screen(main_menu_state.startup_image);
    main_menu_state.startup_image = nullptr;
    shell.screen_sink = nullptr;
    output_channels.complaints = {};
    cursor_show(true);
    screen_end();
}

void setup_main_screen(bool config_missing)
{
    help_define("KEL.HLP", HELP_ATTRS, add_shadow);
    const KeyLabel labels[] = {
        {"[F1]=Help", LabelPlace::AT, 1, static_cast<int16_t>(config_missing ? KEY_LINE_BLINK_ATTR : KEY_LINE_ATTR)},
        {"Select Choice", LabelPlace::CENTRED, 0, KEY_LINE_ATTR},
        {"[ESC]=Quit", LabelPlace::RIGHT, 0, KEY_LINE_ATTR},
        {},
    };
    open_key_line(labels);
    // Must come before the background window is opened, because that window's title is this
    // buffer.
    format_banner(main_menu_state.banner, sizeof main_menu_state.banner);
    help_for_main_menu();
    open_window(background_window);
}

int16_t run_main_menu()
{
    return run_menu(main_menu);
}

int menu_program(bool config_missing)
{
    if (start_screen() != 0)
        return 1;
    setup_main_screen(config_missing);
    if (config_missing)
        key_push(0x2E63);   // "c": the configuration screen opens first
    run_main_menu();
    // Closes whatever windows are still open, the background included, before end_screen restores
    // the startup image.
    while (win_active() != 0)
        win_close();
    end_screen();
    return 0;
}

void open_script_menu()
{
    main_menu_state.dialog_mode = 0;
    submenu_window.title = "Edit KEL Script";
    run_submenu();
}

void open_selection_menu()
{
    submenu_window.title = "Build or Run Selection";
    main_menu_state.dialog_mode = 1;
    run_submenu();
}

std::string pick_file(const char* pattern)
{
    // Compared as a std::string so that the characters count, not the pointers.
    help_category(std::string(pattern) == "*.SEL" ? 17 : 14);
    return pick_with_hint(script_pick_box, pattern);
}

std::string pick_ticker_file()
{
    help_category(15);
    return pick_with_hint(ticker_pick_box, "*.TCK");
}

void use_old_file()
{
    std::string path = pick_file(main_menu_state.dialog_mode == 0 ? "*.KEL" : "*.SEL");
    if (!path.empty())
        open_follow_on_screen(path);
}

// Asks until the name is free or the user cancels. No file is made here: for a script, the editor
// treats the missing file as empty and writes it at the first save.
void create_new_file()
{
    bool script = main_menu_state.dialog_mode == 0;
    create_window.title = script ? "Create New KEL Script" : "Create New Selection";
    const char* format = script ? "'Enter New KEL Script Name: ' !R!F!R!FFFFFF'.KEL'"
                                : "'Enter New Selection Name: ' !R!F!R!FFFFFF'.SEL'";
    const char* extension = script ? ".KEL" : ".SEL";
    open_window(create_window);
    for (;;) {
        // Declared inside the loop so that each new attempt starts with an empty field.
        char buffer[68] = "";
        win_gotoxy(1, 1);
        int16_t result = input_line(buffer, sizeof buffer, format);
        if (result == 1) {
            close_window();
            return;
        }
        if (result != 0)
            show_toolkit_error();
        std::string name = buffer;
        add_default_extension(name, extension);
        // The lookup ignores letter case, so TREND.KEL is refused when trend.kel exists. It
        // follows the extension step so that the name tested is the name opened.
        if (find_file_nocase(name).empty()) {
            close_window();
            open_follow_on_screen(name);
            return;
        }
        win_clear();
        std::string message = "\a'" + name + "' already exists.";
        win_gotoxy(1, 1);
        win_print(message.c_str());
        key_read();
        win_clear();
    }
}

// Cancelling either list returns to the menu without running anything.
void run_script_item()
{
    std::string script = pick_file("*.KEL");
    if (script.empty())
        return;
    std::string ticker_list = pick_ticker_file();
    if (ticker_list.empty())
        return;
    run_script(script.c_str(), ticker_list.c_str());
}

int16_t run_script(const char* script, const char* ticker_list)
{
    // Laid out like a command line, with the program name first, so the count passed is 3.
    const char* argv[3] = {"KELRUN.EXE", script, ticker_list};
    // Owned until it is put back, so that nothing leaks when a key read unwinds.
    std::unique_ptr<ScreenImage> image(save_screen(7));
    open_run_windows();
    int16_t result = kelrun_main(3, argv);
    // Only a profit test that ended without error offers charts; the same flag controls the hint
    // and the C key.
    const bool chartable = result == 0 && run.profit_test;
    if (result == 0)
        print_run("KEL Run Successful\n");
    else
        print_run("KEL error code %d \n", result);
    print_run("Please press a key to continue \n");
    // Keys typed during the run do not end the wait.
    while (keys_waiting())
        key_read();
    int key = read_back_run(chartable);
    close_run_windows();
    // release() hands the image over, so the unique_ptr does not free it a second time.
    restore_screen(image.release());
    // Charts open only after the run windows are gone and the menu screen is back.
    if (chartable && (key_char(key) == 'c' || key_char(key) == 'C'))
        chart_profit_test(script, ticker_list);
    return result;
}
