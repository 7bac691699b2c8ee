// The p-code machine's entry for the run driver.
#pragma once

// Executes the compiled program for the security whose quotes are loaded
// (day by day with the profit tester under #profit_test).
void run_ticker();
