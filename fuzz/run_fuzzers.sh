#!/usr/bin/env bash
# Runs each fuzz target of a libFuzzer build for a bounded time, starting from its seed corpus
# and the inputs that once crashed, and prints per target the executions, the coverage reached
# and whether it crashed. Inputs the fuzzer finds go to BUILD/corpus/TARGET (the repository's
# corpus stays as it is); a crashing input is kept as BUILD/crashes/TARGET-crash-... and the run
# fails.
#   fuzz/run_fuzzers.sh BUILD SECONDS TARGET...
set -uo pipefail
build=$1; seconds=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/crashes" "$build/logs"
status=0
printf '%-14s %12s %10s %10s  %s\n' target executions coverage features result
for t in "$@"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  log="$build/logs/$t.log"
  # The damaged-PNG leak inside OpenImageIO is suppressed as in the sanitizer test run.
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$here/../tests/cli/lsan.supp" \
    "$build/bin/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=120 \
      -rss_limit_mb=3072 -max_len=65536 -artifact_prefix="$build/crashes/$t-" \
      "$corpus" "$here/corpus/$t" "$here/regressions/$t" >"$log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  if [ $rc -eq 0 ]; then result=clean; else result="CRASH (see $log)"; status=1; fi
  printf '%-14s %12s %10s %10s  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result"
  if [ $rc -ne 0 ]; then grep -m1 -A12 'ERROR\|runtime error\|deadly signal' "$log"; fi
done
exit $status
