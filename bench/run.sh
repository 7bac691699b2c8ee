#!/bin/sh
# Runs every benchmark executable built from bench/*_bench.cpp.
# Usage: bench/run.sh [build directory]
build=${1:-build}
here=$(dirname "$0")
found=0
for src in "$here"/*_bench.cpp; do
    [ -e "$src" ] || continue
    name=$(basename "$src" .cpp)
    if [ -x "$build/$name" ]; then
        found=1
        "$build/$name" "--benchmark_counters_tabular=true"
    else
        echo "$name: not built (Google Benchmark missing?)"
    fi
done
[ "$found" = 1 ] || echo "no benchmarks built"
