#!/usr/bin/env bash
# Runs every benchmark program and every side-by-side script against the given build folder, then
# prints one table of the races: our figure, the peer's, the ratio and the goal, marked where the
# goal is missed. Exits non-zero when a benchmark did not run to the end or printed no figure;
# a missed goal is a figure, not a failure.
#   bench/run_all.sh BUILD_DIR
# BENCH_SMOKE=1 is the short mode CI runs (tiny inputs, one run each): it shows that every
# benchmark still runs and prints its figures; its timings are not judged.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build folder}" && pwd)
source "$here/lib.sh"
# The programs that open the sample card find it through this.
export KORVANT_BUILD=$build
BENCH_RESULTS=$(mktemp)
export BENCH_RESULTS
trap 'rm -f "$BENCH_RESULTS"' EXIT
failures=0
started=$EPOCHREALTIME

section() { printf '\n=== %s ===\n' "$1"; }

# A benchmark that did not run to the end gets a row of its own, so the table shows it too.
failed() {
  echo "run_all: $1: $2" >&2
  printf '%s\t%s\t-\t-\t-\tfailed\n' "$1" "$2" >>"$BENCH_RESULTS"
  failures=$((failures + 1))
}

rows() { wc -l <"$BENCH_RESULTS"; }

# The short mode stops a benchmark that hangs instead of holding CI up.
limit=()
if smoke; then limit=(timeout 600); fi

# "WALL UNIT CPU UNIT" of a benchmark's median line (its only line in the short mode).
benchmark_times() {
  awk -v name="$1" '$1 ~ "^" name "(/[^ ]*)?(_median)?$" {print $2, $3, $4, $5; exit}' "$2"
}

# Google Benchmark programs: median of five repetitions each; one short repetition in the short
# mode. The player's start and its window playback are programs of their own, run by
# player_start.sh and play_window_vs_mpv.sh.
if smoke; then
  flags=(--benchmark_min_time=0.01)
else
  flags=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_display_aggregates_only=true)
fi
output=$(mktemp)
for program in "$build"/bench/bench_*; do
  [ -x "$program" ] && [ -f "$program" ] || continue
  name=$(basename "$program")
  case "$name" in bench_player_start | bench_play_window) continue ;; esac
  section "$name"
  "${limit[@]}" "$program" "${flags[@]}" >"$output" 2>&1
  status=$?
  grep -v '_mean\|_stddev\|_cv' "$output"
  if [ $status -ne 0 ]; then
    failed "$name" "exit status $status"
    continue
  elif ! grep -q '^BM_' "$output"; then
    failed "$name" "no figure printed"
    continue
  fi
  case $name in
    bench_views)
      read -r wall wunit cpu cunit < <(benchmark_times BM_TickAll "$output")
      bench_row "window tick: bottom panel and gauges" "$wall $wunit wall, $cpu $cunit CPU" "-" "-" "< 4 ms" \
        "$(awk -v t="$wall" -v u="$wunit" 'BEGIN {s = (u == "ms") ? 1000 : (u == "ns") ? 0.001 : 1; print (t * s < 4000) ? "met" : "missed"}')" ||
        failed "$name" "no tick figure" ;;
    bench_sync_tick)
      read -r wall wunit cpu cunit < <(benchmark_times BM_SyncTick "$output")
      bench_row "player's synchronisation pass, sample card" "$wall $wunit wall, $cpu $cunit CPU" "-" "-" "-" "-" ||
        failed "$name" "no pass figure" ;;
  esac
done
rm -f "$output"

# Memory of the sample index: measured inside the program, and seen from outside as the peak
# resident size of `korvant info` on the same file, less that of `korvant info` on a tiny file.
if [ -x "$build/bench/bench_mov_index" ]; then
  section "sample index memory"
  samples=$(full_or_smoke 1000000 10000)
  memory=$("$build/bench/bench_mov_index" --memory "$samples")
  status=$?
  echo "$memory"
  if [ $status -ne 0 ]; then
    failed "sample index memory" "exit status $status"
  else
    times_raw=$(sed -nE 's/.*peak while opening: ([0-9.]+) MB \(([0-9.]+)x the raw records\).*/\2/p' <<<"$memory")
    bench_row "sample index of $samples samples: peak memory" "${times_raw}x the raw records" "-" "-" "<= 2x" \
      "$(at_most "$times_raw" 2)" || failed "sample index memory" "no figure printed"
  fi
  if [ -x "$build/bin/korvant" ]; then
    work=$(mktemp -d)
    "$build/bench/bench_mov_index" --write "$work/long.mov" "$samples"
    "$build/bench/bench_mov_index" --write "$work/short.mov" 10
    peak_kb() { /usr/bin/time -f '%M' "$build/bin/korvant" info "$1" 2>&1 >/dev/null | tail -1; }
    long=$(peak_kb "$work/long.mov")
    short=$(peak_kb "$work/short.mov")
    awk -v long="$long" -v short="$short" -v n="$samples" 'BEGIN {
      raw = n * 40 / 1e6
      extra = (long - short) * 1024 / 1e6
      printf "  korvant info peak RSS: %.1f MB on %d samples, %.1f MB on 10; difference %.1f MB = %.2fx the raw records\n",
             long * 1024 / 1e6, n, short * 1024 / 1e6, extra, extra / raw
    }'
    rm -rf "$work"
  fi
fi

# Side-by-side scripts against peer tools.
for script in "$here"/*.sh; do
  name=$(basename "$script" .sh)
  case $name in run_all | lib) continue ;; esac
  section "$name"
  before=$(rows)
  "${limit[@]}" bash "$script" "$build"
  status=$?
  if [ $status -ne 0 ]; then
    failed "$name" "exit status $status"
  elif [ "$(rows)" -eq "$before" ]; then
    failed "$name" "no figure printed"
  fi
done

section "summary"
if smoke; then
  echo "short mode: tiny inputs and one run; the figures only show that each benchmark runs"
fi
awk -F'\t' -v smoke="${BENCH_SMOKE:-0}" '
  {
    for (i = 1; i <= 5; i++) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) }
    mark[NR] = ($6 == "failed") ? "FAILED" : ($6 == "missed" && smoke != 1) ? "MISSED" : ""
  }
  END {
    split("race|ours|peer|ratio|goal", head, "|")
    for (i = 1; i <= 5; i++) if (length(head[i]) > width[i]) width[i] = length(head[i])
    line = ""
    for (i = 1; i <= 5; i++) line = line sprintf("%-" width[i] "s  ", head[i])
    sub(/ +$/, "", line)
    print line
    for (r = 1; r <= NR; r++) {
      line = ""
      for (i = 1; i <= 5; i++) line = line sprintf("%-" width[i] "s  ", cell[r, i])
      line = line mark[r]
      sub(/ +$/, "", line)
      print line
    }
  }' "$BENCH_RESULTS"
awk -v s="$started" -v e="$EPOCHREALTIME" -v f="$failures" 'BEGIN {
  printf "%d benchmark%s failed; %.0f s in all\n", f, (f == 1) ? "" : "s", e - s }'
[ $failures -eq 0 ]
