#!/usr/bin/env bash
# Kills the desktop host at random moments during saves, renames, moves, to-do ticks and
# folder encryption, RUNS times (200 by default), and fails when a note was lost, cut or
# mixed. A fresh seed each time unless MIREL_STRESS_SEED names one; the summary line names
# it, so a failure can be replayed.
set -euo pipefail
cd "$(dirname "$0")/.."
export MIREL_STRESS_RUNS="${RUNS:-200}"
export MIREL_STRESS_SEED="${MIREL_STRESS_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}"
exec npx vitest run ui/workspace/hostKillStress.test.ts
