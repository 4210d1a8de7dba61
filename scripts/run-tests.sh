#!/usr/bin/env bash
# Runs every test suite, keeps going past a failing one, and ends with one summary line.
set -uo pipefail
cd "$(dirname "$0")/.."

declare -a names results
run_suite() {
  local name=$1; shift
  echo "=== $name"
  local start=$SECONDS
  if "$@"; then results+=("pass"); else results+=("FAIL"); fi
  names+=("$name ($((SECONDS - start))s)")
}

run_suite "host unit tests" ctest --test-dir build/host --output-on-failure --timeout 120 -j2
run_suite "interface type check" npx tsc --noEmit -p tsconfig.json
run_suite "interface unit tests" npx vitest run
# The desktop end-to-end tests need a display; Xvfb gives them one on a headless machine.
run_suite "end-to-end tests" xvfb-run -a -s "-screen 0 1600x1000x24" npx vitest run --config vitest.e2e.config.ts

failed=0
summary=""
for i in "${!names[@]}"; do
  summary+="${names[$i]}: ${results[$i]}; "
  [ "${results[$i]}" = pass ] || failed=1
done
if [ $failed -eq 0 ]; then echo "ALL TESTS PASSED — ${summary%; }"; else echo "TESTS FAILED — ${summary%; }"; fi
exit $failed
