#!/usr/bin/env bash
# `korvant scan` over a generated card of several hundred consecutive clips (facts of every
# container, telemetry look-ups, grouping) against `ffprobe` reading the duration and picture
# size of the same files one by one; medians of several runs and the ratio. Goal: at least 5x
# faster than the ffprobe loop.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
runs=${RUNS:-$(full_or_smoke 5 1)}
clips=${CLIPS:-$(full_or_smoke 400 10)}
korvant="$build/bin/korvant"
card="$(bench_data "$build")/scan/card"
need ffprobe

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
echo "  korvant found $("$korvant" scan --json "$card" | grep -o '"Name"' | wc -l) entries"
faster=$(ratio "$f" "$k" %.4f)
bench_row "scan of a card of $clips clips" "$(printf '%.3f s' "$k")" "$(printf 'ffprobe per file %.3f s' "$f")" \
  "$(faster_text "$f" "$k")" ">= 5x" "$(at_least "$faster" 5)"
