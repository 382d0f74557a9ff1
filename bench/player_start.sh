#!/usr/bin/env bash
# Start of the player (offscreen) on a card of 500 clips and on the sample card, each given on the
# command line: to the first list row painted and to the first picture of the opened entry, and
# the peak memory after a second idle; medians of several runs. Goal: the first picture of the
# sample card in under 1 s.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
runs=${RUNS:-$(full_or_smoke 5 1)}
clips=${CLIPS:-$(full_or_smoke 500 10)}
card="$(bench_data "$build")/start/card"
make_clip_card "$card" "$clips" "$build"
[ -d "$build/sample-card" ] || { echo "player_start: $build/sample-card is missing; build first" >&2; exit 1; }
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT

# start FOLDER NAME: runs the player RUNS times and reports its medians.
start() {
  local folder=$1 name=$2 line rows=() pictures=() peaks=()
  for _ in $(seq "$runs"); do
    # A fresh settings folder each run: every run is a first start.
    rm -rf "${config:?}"/*
    line=$(XDG_CONFIG_HOME=$config XDG_CACHE_HOME=$config XDG_DATA_HOME=$config QT_QPA_PLATFORM=offscreen \
           "$build/bench/bench_player_start" "$folder" 2>/dev/null) || true
    read -r _ row picture peak <<<"$line"
    [[ $row =~ ^[0-9.]+$ ]] || { echo "player_start: no list row was painted ($name)" >&2; exit 1; }
    [[ $picture =~ ^[0-9.]+$ ]] || { echo "player_start: no picture was shown ($name)" >&2; exit 1; }
    rows+=("$row"); pictures+=("$picture"); peaks+=("$peak")
  done
  row=$(printf '%s\n' "${rows[@]}" | median)
  picture=$(printf '%s\n' "${pictures[@]}" | median)
  peak=$(printf '%s\n' "${peaks[@]}" | median)
  echo "$name: first row ${row} ms (runs: ${rows[*]}), first picture ${picture} ms (runs: ${pictures[*]}), peak ${peak} MB"
}

start "$card" "$clips clips"
bench_row "player start, $clips clips: first row" "$row ms" "-" "-" "-" "-"
bench_row "player start, $clips clips: first picture" "$picture ms" "-" "-" "-" "-"
start "$build/sample-card" "sample card"
bench_row "player start, sample card: first picture" "$picture ms" "-" "-" "< 1 s" "$(below "$picture" 1000)"
bench_row "player start, sample card: peak memory" "$peak MB" "-" "-" "-" "-"
