#!/usr/bin/env bash
# Cutting the middle 80 % of a large generated recording: `korvant cut` against
# `ffmpeg -ss … -to … -c copy` and against `cp` of the whole file (the disk's limit), side by
# side, each followed by `sync`; then the 16x key-frames speed-up of the same file. Goal: faster
# than ffmpeg and within 1.3x of cp.
# SIZE_MB sets the size (1024), RUNS the number of runs whose median is shown (5).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
runs=${RUNS:-$(full_or_smoke 5 1)}
size_mb=${SIZE_MB:-$(full_or_smoke 1024 8)}
korvant="$build/bin/korvant"
work="$(bench_data "$(realpath -m "$build")")/cut"
mkdir -p "$work"
big="$work/big_${size_mb}mb.mov"
# What a run writes goes, whatever ends it.
trap 'rm -f "$work"/out_*.mov "$work/cp.bin" "$work/piece.mov" "$work/list.txt" "$big.part"' EXIT

if [ ! -s "$big" ]; then
  # One minute of 1080p H.264 + AAC (a few seconds of 640x360 in the short mode), then copies of
  # it joined until the size is reached.
  piece="$work/piece.mov"
  ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc2=size=$(full_or_smoke 1920x1080 640x360):rate=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$(full_or_smoke 60 4)" -c:v libx264 -preset fast -g 30 \
    -b:v 12M -pix_fmt yuv420p -c:a aac -b:a 128k -f mov "$piece"
  piece_bytes=$(stat -c %s "$piece")
  copies=$(( (size_mb * 1048576 + piece_bytes - 1) / piece_bytes ))
  : > "$work/list.txt"
  for _ in $(seq "$copies"); do echo "file '$piece'" >> "$work/list.txt"; done
  ffmpeg -hide_banner -loglevel error -nostdin -y -f concat -safe 0 -i "$work/list.txt" -c copy -f mov "$big.part"
  mv "$big.part" "$big"
fi
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$big")
start=$(awk -v d="$duration" 'BEGIN {printf "%.3f", d * 0.1}')
end=$(awk -v d="$duration" 'BEGIN {printf "%.3f", d * 0.9}')
echo "recording: $(stat -c %s "$big") bytes, ${duration} s; cutting ${start}-${end} s"

# Each run ends with its data on the disk, as a copy the user can trust.
synced() { "$@" && sync; }
copy_bytes() { cp "$big" "$work/cp.bin"; }

ours=(); theirs=(); disk=()
for _ in $(seq "$runs"); do
  rm -f "$work"/out_*.mov "$work/cp.bin"
  ours+=("$(seconds synced "$korvant" cut "$big@$start-$end" -o "$work/out_korvant.mov" --force)")
  theirs+=("$(seconds synced ffmpeg -nostdin -y -loglevel error -ss "$start" -to "$end" -i "$big" -c copy -map 0 "$work/out_ffmpeg.mov")")
  disk+=("$(seconds synced copy_bytes)")
done
k=$(printf '%s\n' "${ours[@]}" | median)
f=$(printf '%s\n' "${theirs[@]}" | median)
c=$(printf '%s\n' "${disk[@]}" | median)
echo "outputs: korvant $(stat -c %s "$work/out_korvant.mov") bytes, ffmpeg $(stat -c %s "$work/out_ffmpeg.mov") bytes"

t=$(seconds synced "$korvant" cut "${big}x16" --keyframes -o "$work/out_16x.mov" --force)
echo "16x key frames: $t s, output $(stat -c %s "$work/out_16x.mov") bytes, $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/out_16x.mov") s"

race="cut 80 % of a $size_mb MiB recording"
bench_row "$race" "$(printf '%.2f s' "$k")" "$(printf 'ffmpeg -c copy %.2f s' "$f")" "$(faster_text "$f" "$k")" "> 1x" \
  "$(below "$k" "$f")"
of_cp=$(ratio "$k" "$c" %.2f)
bench_row "$race" "$(printf '%.2f s' "$k")" "$(printf 'cp of the whole file %.2f s' "$c")" "${of_cp}x of it" \
  "<= 1.3x" "$(at_most "$(ratio "$k" "$c" %.4f)" 1.3)"
