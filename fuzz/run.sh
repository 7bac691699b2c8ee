#!/bin/sh
# make fuzz: builds the fuzz targets with clang in their own build folder
# and runs each for FUZZ_SECONDS (default 60) on its seed corpus and its
# regression inputs.  Fails on the first target that finds anything; the
# input is left under <build>/artifacts/<target>/.
#   FUZZ_SECONDS  seconds per target (0: build the targets and stop, as
#                 CI does, so that the engine keeps compiling with clang)
#   FUZZ_TARGETS  the targets to run (default: all)
#   FUZZ_BUILD    the build folder (default: build-fuzz)
#   FUZZ_PARALLEL 1: run the targets at the same time (default: one by one)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=${FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-script metastock chartpro config tickers selection extended csv}
parallel=${FUZZ_PARALLEL:-0}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "make fuzz needs clang++ and libFuzzer (Debian: clang libclang-rt-14-dev)" >&2
  exit 1
fi
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ "$seconds" = 0 ]; then
  echo "fuzz targets built in $build"
  exit 0
fi

summary="$build/summary.txt"
: > "$summary"

# Runs one target; 0 when it found nothing.
fuzz_one() {
  target=$1
  work="$root/$build/corpus/$target"
  artifacts="$root/$build/artifacts/$target"
  mkdir -p "$work" "$artifacts" "fuzz/regressions/$target"
  dict=""
  [ -f "fuzz/$target.dict" ] && dict="-dict=$root/fuzz/$target.dict"
  log="$root/$build/$target.log"
  status=0
  # New inputs go into the first folder, which is not committed.
  "$build/fuzz_$target" $dict -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -max_len=8192 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$work" "$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target" >"$log" 2>&1 || status=$?
  line=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$log" | tail -1 || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(echo "$line" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  verdict="nothing found"
  [ "$status" -eq 0 ] || verdict="FAULT (exit $status)"
  echo "$target: up to ${seconds}s, ${runs:-?} runs, ${rate:-?} exec/s, cov ${cov:-?}: $verdict" >> "$summary"
  if [ "$status" -ne 0 ]; then
    echo "fuzz_$target found a fault (exit $status); see $log and $artifacts" >&2
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -5 >&2 || true
    return 1
  fi
  return 0
}

failed=0
if [ "$parallel" = 1 ]; then
  echo "fuzzing $targets for ${seconds}s at once"
  pids=""
  for target in $targets; do
    fuzz_one "$target" &
    pids="$pids $!"
  done
  for pid in $pids; do
    wait "$pid" || failed=1
  done
else
  for target in $targets; do
    echo "fuzzing $target for ${seconds}s"
    fuzz_one "$target" || { failed=1; break; }
  done
fi
cat "$summary"
[ "$failed" = 0 ] || exit 1
echo "no fault found"
