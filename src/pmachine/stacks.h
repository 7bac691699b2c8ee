// Element storage for declared arrays, intermediate arrays and the
// indicators' work arrays.
#pragma once
#include <cstdint>

float* get_iarray(int32_t n);   // n zeroed reals
void free_iarray(float* p);
