// The profit tester: an account per security, driven by buy/sell/stop.
#pragma once
#include <cstdint>

float pt_init(float* cash, int16_t side);   // side 'L' long or 'S' short
float pt_total();
