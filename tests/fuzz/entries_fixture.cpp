// The fuzz entries, built into the normal suite with the normal compiler so
// that the regression inputs replay through exactly the fuzzers' code.
#include "../../fuzz/entries.cpp"
