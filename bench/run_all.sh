#!/usr/bin/env bash
# Runs every benchmark program and every side-by-side script against the given build folder.
#   bench/run_all.sh BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build folder}" && pwd)
status=0

section() { printf '\n=== %s ===\n' "$1"; }

# Google Benchmark programs: median of five repetitions each.
for program in "$build"/bench/bench_*; do
  [ -x "$program" ] && [ -f "$program" ] || continue
  section "$(basename "$program")"
  "$program" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
             --benchmark_display_aggregates_only=true 2>&1 | grep -v '_mean\|_stddev\|_cv' || status=1
done

# Memory of the sample index: measured inside the program, and seen from outside as the peak
# resident size of `korvant info` on the same file, less that of `korvant info` on a tiny file.
if [ -x "$build/bench/bench_mov_index" ]; then
  section "sample index memory"
  "$build/bench/bench_mov_index" --memory 1000000 || status=1
  if [ -x /usr/bin/time ] && [ -x "$build/bin/korvant" ]; then
    work=$(mktemp -d)
    "$build/bench/bench_mov_index" --write "$work/long.mov" 1000000
    "$build/bench/bench_mov_index" --write "$work/short.mov" 10
    peak_kb() { /usr/bin/time -f '%M' "$build/bin/korvant" info "$1" 2>&1 >/dev/null | tail -1; }
    long=$(peak_kb "$work/long.mov")
    short=$(peak_kb "$work/short.mov")
    awk -v long="$long" -v short="$short" 'BEGIN {
      raw = 1000000 * 40 / 1e6
      extra = (long - short) * 1024 / 1e6
      printf "  korvant info peak RSS: %.1f MB on 1,000,000 samples, %.1f MB on 10; difference %.1f MB = %.2fx the raw records\n",
             long * 1024 / 1e6, short * 1024 / 1e6, extra, extra / raw
    }'
    rm -rf "$work"
  fi
fi

# Side-by-side scripts against peer tools.
for script in "$here"/*.sh; do
  case "$(basename "$script")" in run_all.sh | lib.sh) continue ;; esac
  section "$(basename "$script" .sh)"
  bash "$script" "$build" || status=1
done

exit $status
