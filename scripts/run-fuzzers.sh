#!/usr/bin/env bash
# run-fuzzers.sh BUILD_DIR SECONDS: runs every fuzz target of BUILD_DIR for
# SECONDS each on a scratch copy of its corpus. Crash inputs are written to
# BUILD_DIR/crashes/<target>/; the script fails if any target crashed.
set -uo pipefail
build=$1
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for src in "$root"/fuzz/*_fuzzer.cpp; do
  name=$(basename "$src" .cpp)
  bin="$build/fuzz/$name"
  [ -x "$bin" ] || { echo "missing $bin" >&2; status=1; continue; }
  work="$build/corpus/$name"; crashes="$build/crashes/$name"
  mkdir -p "$work" "$crashes"
  [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$work/"
  echo "== $name for ${seconds}s"
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
       -artifact_prefix="$crashes/" "$work" 2>"$build/$name.log"; then
    echo "$name found a problem; see $build/$name.log and $crashes" >&2
    tail -n 30 "$build/$name.log" >&2
    status=1
  else
    tail -n 2 "$build/$name.log"
  fi
done
exit $status
