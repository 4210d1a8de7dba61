#!/usr/bin/env bash
# Builds the host's fuzz targets (clang, libFuzzer, address and undefined-behaviour
# sanitizers) and runs each for FUZZ_SECONDS (default 60), starting from the seed corpus
# in host/fuzz/corpus/. Prints one line per target and fails when any target finds a
# fault; the inputs that show one are kept in build/fuzz/findings/<target>/.
set -uo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${FUZZ_SECONDS:-60}
BUILD=build/fuzz
TARGETS=(request record scope dispatcher)

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S host -B "$BUILD" -DMIREL_FUZZ=ON -DCMAKE_BUILD_TYPE=Fuzz >/dev/null || exit 1
fi
cmake --build "$BUILD" -j"$(nproc)" -- --no-print-directory >"$BUILD/build.log" 2>&1 || { cat "$BUILD/build.log"; exit 1; }

# Everything a run writes lives in one throw-away folder. As root, the targets run as an
# unprivileged user: a fault in the path checks they exercise could otherwise write anywhere.
work=$(mktemp -d /tmp/mirel-fuzz-run-XXXXXX)
trap 'rm -rf "$work"' EXIT
as_runner=()
if [ "$(id -u)" -eq 0 ]; then
  as_runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

failed=0
for target in "${TARGETS[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  cp "host/fuzz/corpus/$target/"* "$work/$target/corpus/"
  cp "$BUILD/${target}_fuzz" "$work/$target/"
  [ ${#as_runner[@]} -eq 0 ] || chown -R 65534:65534 "$work/$target"
  chmod 755 "$work"
  ( cd "$work/$target" && TMPDIR="$work/$target" "${as_runner[@]}" "./${target}_fuzz" \
      -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -print_final_stats=1 \
      -artifact_prefix=findings/ corpus ) >"$work/$target/log" 2>&1
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$target/log" | grep -o '[0-9]*$' || true)
  findings=$(find "$work/$target/findings" -type f | wc -l)
  echo "${target}_fuzz: ${runs:-0} executions in ${SECONDS_PER_TARGET}s, $findings findings"
  if [ $status -ne 0 ] || [ "$findings" -ne 0 ]; then
    failed=1
    mkdir -p "$BUILD/findings/$target"
    cp "$work/$target/findings/"* "$BUILD/findings/$target/" 2>/dev/null
    grep -E 'ERROR|SUMMARY|#[0-9]+ 0x' "$work/$target/log" | head -20
  fi
done
exit $failed
