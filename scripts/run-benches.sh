#!/usr/bin/env bash
# Runs every benchmark in turn: the plain Node ones (bench/*.bench.mjs) and, when its config is
# present, the vitest benchmarks (bench/**/*.bench.ts). Each prints its figures and writes
# bench/out/<name>.json. Benchmarks measure and never fail on a figure; this script fails
# only when a benchmark could not run. A missing display is supplied by Xvfb.
set -uo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

mkdir -p bench/out
shopt -s nullglob globstar
failed=()
run_bench() {
  local name=$1; shift
  echo "=== $name"
  local start=$SECONDS
  if "$@"; then
    echo "=== $name done in $((SECONDS - start)) s"
  else
    echo "=== $name could not run (exit $?)"
    failed+=("$name")
  fi
}

for bench in bench/*.bench.mjs; do
  run_bench "$bench" node "$bench"
done
if [ -f vitest.bench.config.ts ] && compgen -G "bench/**/*.bench.ts" >/dev/null; then
  run_bench "vitest benchmarks (bench/**/*.bench.ts)" npx vitest bench --run --config vitest.bench.config.ts
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "BENCHMARKS THAT COULD NOT RUN: ${failed[*]}"
  exit 1
fi
echo "All benchmarks ran; figures are in bench/out/."
