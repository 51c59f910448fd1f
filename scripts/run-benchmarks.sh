#!/usr/bin/env bash
# run-benchmarks.sh BUILD_DIR: runs every Google Benchmark of BUILD_DIR and
# every bench/*.sh (timed command-line runs), printing the ratios each one
# reports.
set -uo pipefail
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for src in "$root"/bench/*_bench.cpp; do
  [ -e "$src" ] || continue
  name=$(basename "$src" .cpp)
  echo "== $name"
  "$build/bench/$name" --benchmark_counters_tabular=true || status=1
done
for script in "$root"/bench/*.sh; do
  [ -e "$script" ] || continue
  echo "== $(basename "$script")"
  bash "$script" "$build" || status=1
done
exit $status
