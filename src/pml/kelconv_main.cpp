// kelconv: CSV quote files into a MetaStock data directory and back, and a
// look at any data directory.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pml/csvconv.h"
#include "shell/version.h"

namespace {

// One text serves both uses: main prints it to stdout when help is asked for and to stderr when
// the arguments fit no command.
const char usage[] =
    "usage: kelconv import DIR FILE.csv...   put each CSV file's securities into the MetaStock\n"
    "                                        directory DIR (made when absent); a symbol DIR\n"
    "                                        holds already gets the file's quotes instead of its own\n"
    "       kelconv export DIR SYMBOL        write a security as CSV on standard output\n"
    "       kelconv list DIR                 list the securities of DIR (MetaStock, ChartPro or CSV)\n"
    "       kelconv check DIR                what to know of each security of DIR before trusting\n"
    "                                        a test: prices of 0 or below, high below low, open or\n"
    "                                        close outside [low, high], dates out of order or\n"
    "                                        repeated, gaps of more than 10 days (exit status 1 when\n"
    "                                        anything is found)\n"
    "       kelconv --version                the version and the commit it was built from\n"
    "\n"
    "CSV files hold a header naming the columns in any order and case (Date, Open, High,\n"
    "Low, Close, Volume, Open Interest, their short forms, Symbol or Ticker, Name; or\n"
    "<TICKER>,<PER>,<DTYYYYMMDD>,...), or rows of Date,Open,High,Low,Close,Volume[,OpenInterest]\n"
    "without one.  Dates are YYYY-MM-DD, YYYYMMDD or MM/DD/YYYY.  A close-only file gives\n"
    "open, high and low the close.  Rows out of date order are sorted; a repeated date keeps\n"
    "its first row.  Without a Symbol column the symbol is the file name, upper-cased.\n"
    "Each file is imported whole or not at all; a bad one is named and the exit status is 1.\n"
    "Every file is written new and renamed into place, so a failed import changes nothing.\n"
    "MASTER holds 255 securities, XMASTER the rest (file numbers up to 65535); a security\n"
    "holds at most 32766 quotes; symbols keep 15 characters.\n";

}  // namespace

// The data commands and --version are taken only with a fitting argument count; otherwise control
// falls through to the usage text and status 2. The result of a command function becomes the exit
// status.
int main(int argc, char** argv)
{
    // Without arguments the command is the empty string, which equals none of the names below, so
    // the call ends as a usage error.
    std::string command = argc > 1 ? argv[1] : "";
    // The program name, the command, DIR and one file make 4, so import needs at least one file;
    // those from argv[3] on are passed together.
    if (command == "import" && argc >= 4)
        return import_csv(argv[2], std::vector<std::string>(argv + 3, argv + argc), stdout, stderr);
    if (command == "export" && argc == 4) return export_csv(argv[2], argv[3], stdout, stderr);
    if (command == "list" && argc == 3) return list_directory(argv[2], stdout, stderr);
    if (command == "check" && argc == 3) return check_directory(argv[2], stdout, stderr);
    if (command == "--version" && argc == 2) {
        puts(version_line("kelconv").c_str());
        return 0;
    }
    // The argument count is not tested here, so help is given even when more arguments follow.
    if (command == "-h" || command == "--help") {
        fputs(usage, stdout);
        return 0;
    }
    fputs(usage, stderr);
    // 2 sets a wrong call apart from the 1 that the usage text gives for a bad file or a finding
    // of check.
    return 2;
}
