#!/usr/bin/env bash
# `korvant scan` over a generated card of several hundred consecutive clips (facts of every
# container, telemetry look-ups, grouping) against `ffprobe` reading the duration and picture
# size of the same files one by one; medians of several runs and the ratio.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
runs=${RUNS:-5}
clips=${CLIPS:-400}
korvant="$build/bin/korvant"
card="$build/bench-data/scan/card"

make_clip_card "$card" "$clips" "$build"
echo "card: $clips clips, $(du -sh "$card" | cut -f1)"

probe_all() {
  for f in "$card"/DCIM/*.MOV; do
    ffprobe -v error -show_entries format=duration:stream=width,height -of csv=p=0 "$f"
  done
}

ours=(); theirs=()
for _ in $(seq "$runs"); do
  ours+=("$(seconds "$korvant" scan --json "$card")")
  theirs+=("$(seconds probe_all)")
done
k=$(printf '%s\n' "${ours[@]}" | median)
f=$(printf '%s\n' "${theirs[@]}" | median)
awk -v k="$k" -v f="$f" 'BEGIN {printf "korvant scan: %.3f s   ffprobe per file: %.3f s   ratio: %.1fx faster\n", k, f, f / k}'
echo "  korvant found $("$korvant" scan --json "$card" | grep -o '"Name"' | wc -l) entries"
