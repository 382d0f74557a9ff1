#!/usr/bin/env bash
# Repair of a large broken recording with each method against cp of the same file (the disk limit).
# Goal: the fast method within 2x of cp.
# Usage: bench/repair_vs_cp.sh BUILD_DIR [SECONDS_OF_VIDEO] [RUNS]
# (720p at a recorder's high bit rate: 300 seconds make a broken file of about 500 MiB)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:?build folder}
length=${2:-$(full_or_smoke 300 5)}
runs=${3:-$(full_or_smoke 3 1)}
korvant=$build/bin/korvant
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make() {
  ff -f lavfi -i "testsrc2=size=1280x720:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t "$1" \
     -c:v libx264 -preset ultrafast -bf 2 -g 30 -x264-params aud=1:b-adapt=0 -qp 8 -pix_fmt yuv420p \
     -c:a aac -b:a 128k -f mov "$2"
}
make 4 "$work/ref.mov"
make "$length" "$work/long.mov"
size=$(stat -c %s "$work/long.mov")
# cut off at 95 %: the index at the end was never written
head -c $(( size * 95 / 100 )) "$work/long.mov" > "$work/broken.mov"
echo "broken recording: $(( $(stat -c %s "$work/broken.mov") / 1048576 )) MiB"

fast=(); full=(); copy=(); flushed=()
for _ in $(seq "$runs"); do
  # A fast repair works in place and keeps its undo file beside the repaired one, so each run
  # repairs a fresh copy and leaves nothing behind.
  cp "$work/broken.mov" "$work/fast.mov"; sync
  fast+=("$(seconds "$korvant" repair "$work/fast.mov" --ref "$work/ref.mov" --fast)")
  rm -f "$work"/fast.mov*
  rm -f "$work/full.mov"; sync
  full+=("$(seconds "$korvant" repair "$work/broken.mov" --ref "$work/ref.mov" -o "$work/full.mov")")
  rm -f "$work/full.mov" "$work/copy.mov"; sync
  copy+=("$(seconds cp "$work/broken.mov" "$work/copy.mov")")
  rm -f "$work/copy.mov"; sync
  # Both methods flush what they write before they report success; so does this copy.
  flushed+=("$(seconds dd if="$work/broken.mov" of="$work/copy.mov" bs=4M conv=fsync status=none)")
  rm -f "$work/copy.mov"
done
f=$(printf '%s\n' "${fast[@]}" | median)
u=$(printf '%s\n' "${full[@]}" | median)
c=$(printf '%s\n' "${copy[@]}" | median)
s=$(printf '%s\n' "${flushed[@]}" | median)
printf 'median of %d runs: fast %.3f s, full %.3f s, cp %.3f s, cp with fsync %.3f s\n' "$runs" "$f" "$u" "$c" "$s"
race="repair of a $(( $(stat -c %s "$work/broken.mov") / 1048576 )) MiB broken recording"
fast_of_cp=$(ratio "$f" "$c" %.2f)
bench_row "$race, fast" "$(printf '%.3f s' "$f")" "$(printf 'cp %.3f s' "$c")" "${fast_of_cp}x of it" "<= 2x" \
  "$(at_most "$(ratio "$f" "$c" %.4f)" 2)"
bench_row "$race, full" "$(printf '%.3f s' "$u")" "$(printf 'cp with fsync %.3f s' "$s")" \
  "$(ratio "$u" "$s" %.2f)x of it" "-" "-"
