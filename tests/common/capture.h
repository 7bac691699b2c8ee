// A run printer for tests: install capture_printer in run.printer and what
// the run prints collects, formatted, in `printed` (clear it in SetUp).
#pragma once
#include <string>

extern std::string printed;   // everything printed through capture_printer

void capture_printer(const char* format, ...) __attribute__((format(printf, 1, 2)));
