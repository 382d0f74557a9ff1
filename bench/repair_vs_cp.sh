#!/usr/bin/env bash
# Repair of a large broken recording with each method against cp of the same file (the disk limit).
# Usage: bench/repair_vs_cp.sh BUILD_DIR [SECONDS_OF_VIDEO] [RUNS]
# (720p at a recorder's high bit rate: 300 seconds make a broken file of about 500 MiB)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:?build folder}
seconds=${2:-300}
runs=${3:-3}
korvant=$build/bin/korvant
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make() {
  ff -f lavfi -i "testsrc2=size=1280x720:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t "$1" \
     -c:v libx264 -preset ultrafast -bf 2 -g 30 -x264-params aud=1:b-adapt=0 -qp 8 -pix_fmt yuv420p \
     -c:a aac -b:a 128k -f mov "$2"
}
make 4 "$work/ref.mov"
make "$seconds" "$work/long.mov"
size=$(stat -c %s "$work/long.mov")
# cut off at 95 %: the index at the end was never written
head -c $(( size * 95 / 100 )) "$work/long.mov" > "$work/broken.mov"
echo "broken recording: $(( $(stat -c %s "$work/broken.mov") / 1048576 )) MiB"

now() { date +%s.%N; }
time_of() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; kill $$; }
  t1=$(now)
  echo "$t1 - $t0" | bc
}

fast=(); full=(); copy=(); flushed=()
for _ in $(seq "$runs"); do
  cp "$work/broken.mov" "$work/fast.mov"; sync
  fast+=("$(time_of "$korvant" repair "$work/fast.mov" --ref "$work/ref.mov" --fast)")
  rm -f "$work/full.mov"; sync
  full+=("$(time_of "$korvant" repair "$work/broken.mov" --ref "$work/ref.mov" -o "$work/full.mov")")
  rm -f "$work/copy.mov"; sync
  copy+=("$(time_of cp "$work/broken.mov" "$work/copy.mov")")
  rm -f "$work/copy.mov"; sync
  # Both methods flush what they write before they report success; so does this copy.
  flushed+=("$(time_of dd if="$work/broken.mov" of="$work/copy.mov" bs=4M conv=fsync status=none)")
  rm -f "$work/copy.mov"
done
f=$(printf '%s\n' "${fast[@]}" | median)
u=$(printf '%s\n' "${full[@]}" | median)

c=$(printf '%s\n' "${copy[@]}" | median)
s=$(printf '%s\n' "${flushed[@]}" | median)
printf 'median of %d runs: fast %.3f s, full %.3f s, cp %.3f s, cp with fsync %.3f s\n' "$runs" "$f" "$u" "$c" "$s"
printf 'ratios: fast/cp %.2f, full/cp %.2f, full/(cp with fsync) %.2f\n' \
  "$(echo "$f / $c" | bc -l)" "$(echo "$u / $c" | bc -l)" "$(echo "$u / $s" | bc -l)"
