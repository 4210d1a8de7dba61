#!/usr/bin/env bash
# Runs every test suite, keeps going past a failing one, and ends with one summary line.
set -uo pipefail
cd "$(dirname "$0")/.."

# Each suite's output is also kept in a log, so the failures can be shown again at the end,
# where a reader of a long run (or of its last lines) looks first.
LOGS=build/test-logs
mkdir -p "$LOGS"
declare -a names results logs
run_suite() {
  local name=$1; shift
  local log="$LOGS/${name// /-}.log"
  echo "=== $name"
  local start=$SECONDS
  if "$@" 2>&1 | tee "$log"; then results+=("pass"); else results+=("FAIL"); fi
  names+=("$name ($((SECONDS - start))s)")
  logs+=("$log")
}

run_suite "host unit tests" ctest --test-dir build/host --output-on-failure --timeout 120 -j2
# A short pass of the host's fuzz targets from their seed corpus (make fuzz runs longer ones).
run_suite "host fuzzing (short pass)" env FUZZ_SECONDS="${FUZZ_SECONDS:-10}" scripts/fuzz.sh
run_suite "interface type check" npx tsc --noEmit -p tsconfig.json
run_suite "interface unit tests" npx vitest run
# The desktop end-to-end tests need a display; Xvfb gives them one on a headless machine.
run_suite "end-to-end tests" xvfb-run -a -s "-screen 0 1600x1000x24" npx vitest run --config vitest.e2e.config.ts

# The lines that name what failed: test runners' failure marks, assertion and error lines.
for i in "${!names[@]}"; do
  [ "${results[$i]}" = pass ] && continue
  echo "=== what failed in ${names[$i]} (whole output: ${logs[$i]})"
  sed 's/\x1b\[[0-9;]*m//g' "${logs[$i]}" \
    | grep -E '(FAIL|×|✗|\[  FAILED  \]|Failed|AssertionError|Error:|expected|Expected|error TS)' | head -60
done

failed=0
summary=""
for i in "${!names[@]}"; do
  summary+="${names[$i]}: ${results[$i]}; "
  [ "${results[$i]}" = pass ] || failed=1
done
if [ $failed -eq 0 ]; then echo "ALL TESTS PASSED — ${summary%; }"; else echo "TESTS FAILED — ${summary%; }"; fi
exit $failed
