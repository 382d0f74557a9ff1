#!/usr/bin/env bash
# Start of the player to the first list row painted, on a card of 500 clips given on the command
# line (offscreen): median of several runs.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
runs=${RUNS:-$(full_or_smoke 5 1)}
clips=${CLIPS:-$(full_or_smoke 500 10)}
card="$(bench_data "$build")/start/card"
make_clip_card "$card" "$clips" "$build"
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
times=()
for _ in $(seq "$runs"); do
  # A fresh settings folder each run: every run is a first start.
  rm -rf "${config:?}"/*
  ms=$(XDG_CONFIG_HOME=$config XDG_CACHE_HOME=$config XDG_DATA_HOME=$config QT_QPA_PLATFORM=offscreen \
       "$build/bench/bench_player_start" "$card" 2>/dev/null) || true
  [[ $ms =~ ^[0-9.]+$ ]] || { echo "player_start: no list row was painted" >&2; exit 1; }
  times+=("$ms")
done
m=$(printf '%s\n' "${times[@]}" | median)
echo "player start to first row painted, $clips clips: median ${m} ms (runs: ${times[*]})"
bench_row "player start to the first row, $clips clips" "$m ms" "-" "-" "-" "-"
