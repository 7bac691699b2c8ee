// kel's entry: reads kel.cnf, installs the data source, then either runs
// the script named on the command line or starts the menu.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "base/config.h"
#include "pml/datasource.h"
#include "shell/run.h"
#include "shell/startup.h"
#include "shell/version.h"
#include "ui/mainmenu.h"

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts(version_line("kel").c_str());
        return 0;
    }
    // Only the character type comes from the environment; numbers and
    // dates are read and written in the "C" locale.
    std::setlocale(LC_CTYPE, "");
    install_output_channels();
    shell.config_found = read_config("kel.cnf", config_table, nullptr) == 1;
    select_data_source(config.DATA_FORMAT);
    install_engine();
    read_engine_options();
    parse_command_line(argc, const_cast<const char* const*>(argv));

    // No script named: the menu.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fputs("kel: the menu needs a terminal; to run a script: kel scriptname [tickername]\n", stderr);
        return 1;
    }
    return menu_program(!shell.config_found);
}
