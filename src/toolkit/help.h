// The help service: numbered categories of a help file, shown in a window
// when F1 is pressed.
//
// The help file is plain text.  Lines before the first section are
// comments.  A section starts with a line "@@ <category> <title>" and holds
// the lines up to the next such line; long lines are wrapped at blanks when
// shown.
#pragma once
#include <string>
#include <vector>

struct HelpSection {
    int category = 0;
    std::string title;
    std::vector<std::string> lines;
};

// The sections of a help text; headers without a number are skipped.
std::vector<HelpSection> parse_help(const std::string& text);

// Where the help file is: the current directory, beside the executable,
// then share/kel of the folder above the executable's (where `make install`
// and the package put it); "" when none has it.
std::string find_help_file(const char* name);

// Defines the service: the file, the four attributes (border, text, title,
// bar) and the routine run when the help window has opened.  F1 then
// shows the current category.
void help_define(const char* file, const int attributes[4], void (*opened)());
void help_place(int top, int left, int bottom, int right);
void help_category(int category);       // the category F1 shows
int help_current_category();
// Shows one category; a missing file or category shows a box saying so.
void help_show(int category);

// Lines wrapped at blanks to `width` columns.
std::vector<std::string> wrap_lines(const std::vector<std::string>& lines, int width);
