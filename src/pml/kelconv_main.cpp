// kelconv: CSV quote files into a MetaStock data directory and back.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pml/csvconv.h"
#include "shell/version.h"

namespace {

const char usage[] =
    "usage: kelconv import DIR FILE.csv...   add each CSV file as a security of the\n"
    "                                        MetaStock directory DIR (MASTER made when absent)\n"
    "       kelconv export DIR SYMBOL        write a security as CSV on standard output\n"
    "       kelconv list DIR                 list the securities of DIR (MetaStock or ChartPro)\n"
    "       kelconv --version                the version and the commit it was built from\n"
    "\n"
    "CSV rows are Date,Open,High,Low,Close,Volume[,OpenInterest], dates YYYY-MM-DD or\n"
    "YYYYMMDD, oldest or newest first.  A header line may name the columns (also Symbol\n"
    "and Name); without a Symbol column the symbol is the file name, upper-cased.\n"
    "A MASTER holds at most 255 securities, a security at most 32766 quotes; symbols\n"
    "and names keep 15 characters.\n";

}  // namespace

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "import" && argc >= 4)
        return import_csv(argv[2], std::vector<std::string>(argv + 3, argv + argc), stdout, stderr);
    if (command == "export" && argc == 4) return export_csv(argv[2], argv[3], stdout, stderr);
    if (command == "list" && argc == 3) return list_directory(argv[2], stdout, stderr);
    if (command == "--version" && argc == 2) {
        puts(version_line("kelconv").c_str());
        return 0;
    }
    if (command == "-h" || command == "--help") {
        fputs(usage, stdout);
        return 0;
    }
    fputs(usage, stderr);
    return 2;
}
