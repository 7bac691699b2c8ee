// The screen's indicator kernels as first written (as_written_fixture.cpp),
// the reference that kernels_test.cpp holds kel's kernels to.
#pragma once
#include <cstdint>

namespace as_written {

float mov(float* a, int16_t n, int16_t type);
float rsi(int16_t n);
float cci(int16_t n);
float macd();
float pdi(int16_t n);
float mdi(int16_t n);
float dx(int16_t n);
float adx(int16_t n);
float adxr(int16_t n);

}  // namespace as_written
