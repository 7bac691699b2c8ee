// The main menu screen: the background, the main menu and its submenu, the
// file dialogs, and running a script from the menu.
#pragma once
#include <cstdint>
#include <string>

// The menu path of the program: starts the full screen (the terminal's
// alternate screen), sets up the main screen, opens the configuration
// screen first when kel.cnf was missing, runs the main menu until Quit or
// Esc and gives the terminal back.  Returns the exit code: 0, or 1 when the
// terminal cannot be set up (one line on standard error).
int menu_program(bool config_missing);

// Start-up and shut-down of the full screen.  0, or -1 with a line on
// standard error.
int start_screen();
void end_screen();

void setup_main_screen(bool config_missing);
int16_t run_main_menu();          // 9 after Quit, 0 after Esc
void open_script_menu();
void open_selection_menu();

// The file list of the dialogs: the chosen full path, or "" after Esc.
std::string pick_file(const char* pattern);
// The ticker-list pick over "*.TCK": the chosen full path, or "".
std::string pick_ticker_file();

void create_new_file();
void use_old_file();
void run_script_item();
// Runs one script over one ticker list in the run windows and reports the
// outcome; returns the run driver's result.
int16_t run_script(const char* script, const char* ticker_list);

// Dialog mode: 0 while the script submenu is open, 1 for the selection one.
int16_t dialog_mode();
