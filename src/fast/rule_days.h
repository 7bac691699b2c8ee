// The profit test's days of a trading rule, taken without interpreting the
// script (rule_days.cpp).
//
// Most profit-test scripts have one shape: declared arrays, each assigned
// once from an indicator call with fixed arguments, variables assigned
// expressions of them, a plot statement, and buy, sell and stop rules whose
// conditions compare those arrays and variables, the quotes, numbers and
// built-ins of a single value such as pt_price.  Once every such
// assignment has been served from its stored result, what a test day does
// is known from the program: the assignments add the day's element, and
// each rule evaluates its condition and acts when it holds.  The days from
// then to the one before the last are taken that way; the last runs as
// written, so that the script's symbols end as the literal days leave them.
#pragma once
#include <cstdint>

struct Facts;

// Called after the test day of length `day`: takes the days after it
// up to `last` by the program's rules when the program and the day allow,
// and returns the last day it took (`day` when it took none).  `keep_trying`
// goes false when no later day can be taken either.
int32_t rule_days(const Facts& f, int32_t day, int32_t last, bool& keep_trying);
