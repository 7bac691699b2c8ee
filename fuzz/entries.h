// The fuzz entries: one per kind of outside input kel reads.  Each takes one
// input as bytes, lays it where kel finds that kind of file and runs the
// code that reads it, exactly as the program does, with every message
// discarded.  The libFuzzer drivers (fuzz/driver.cpp) and the regression
// test of the normal suite (tests/fuzz) call the same entries.
//
// An entry returns 0, or 1 after printing on standard error that a property
// of the reader did not hold (a configuration read back differently from
// what was written, ...).  Crashes, leaks and undefined behaviour are the
// sanitizers' to report.
#pragma once
#include <cstddef>
#include <cstdint>

// Script text: compiled, then run over a fixed set of quotes for four
// securities, with a small instruction budget.  A profit test is run a
// second time day by day (KEL_LITERAL_PROFIT_TEST) and must print the same.
int fuzz_script(const uint8_t* data, size_t size);
// A MetaStock directory: two bytes of MASTER length (little-endian), the
// MASTER bytes (at most the header and 16 records are kept), then the bytes
// of the Fn.DAT its first record names.
// Walked by the run driver through the data source.
int fuzz_metastock(const uint8_t* data, size_t size);
// A MetaStock directory beyond MASTER: a fixed MASTER of two securities,
// then two bytes of XMASTER length and the XMASTER bytes (at most the
// header and 16 records), two bytes of EMASTER length and its bytes, then
// the bytes of the Fn.MWD the first XMASTER record names.
int fuzz_extended(const uint8_t* data, size_t size);
// A CSV folder: one byte choosing the file name (and a second file), then
// the CSV bytes; walked, then imported by kelconv, whose directory must read
// back the quotes the CSV reader read.
int fuzz_csv(const uint8_t* data, size_t size);
// A ChartPro directory: one byte choosing the file name, then the .PRO bytes.
int fuzz_chartpro(const uint8_t* data, size_t size);
// kel.cnf: read, written back, read again.
int fuzz_config(const uint8_t* data, size_t size);
// A ticker list: loaded, run over a fixed MetaStock directory, and marked
// against that directory's symbols as the ticker list editor does.
int fuzz_tickers(const uint8_t* data, size_t size);
// A .SEL file: read into the selection builder's buffers, turned into its
// script, and that script compiled and run as fuzz_script does.
int fuzz_selection(const uint8_t* data, size_t size);

struct FuzzTarget {
    const char* name;   // the folder under fuzz/corpus and fuzz/regressions
    int (*entry)(const uint8_t* data, size_t size);
};
extern const FuzzTarget fuzz_targets[8];
