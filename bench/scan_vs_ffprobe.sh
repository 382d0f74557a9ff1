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

if [ ! -s "$card/DCIM/done" ] || [ "$(cat "$card/DCIM/done")" != "$clips" ]; then
  rm -rf "$card"
  mkdir -p "$card/DCIM"
  base=$(date -d '2024-05-01 08:00:00' +%s)
  for i in $(seq 1 "$clips"); do
    name=$(printf 'FILE%04d.MOV' "$i")
    src="$build/fixtures/clip_000$(( (i % 2) + 1 )).mov"
    cp "$src" "$card/DCIM/$name"
    # A new entry every 50 clips: a 30-minute pause between trips.
    end=$(( base + i * 2 + (i / 50) * 1800 ))
    touch -d "@$end" "$card/DCIM/$name"
  done
  echo "$clips" > "$card/DCIM/done"
fi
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
