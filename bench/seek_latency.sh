#!/usr/bin/env bash
# Seek latency of the player's pipeline: from a key-frame seek to its first decoded picture,
# over 50 random positions (a fixed seed) in a group of three consecutive 1080p30 recordings
# of 20 s each, as `korvant play --from` measures and reports it. SEEKS sets the count (50).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
seeks=${SEEKS:-50}
korvant="$build/bin/korvant"
work="$(realpath -m "$build")/bench-data/seek"
mkdir -p "$work"

clips=()
for i in 1 2 3; do
  clip="$work/clip_$i.mov"
  if [ ! -s "$clip" ]; then
    # Consecutive parts of one drive: the same parameters, a key frame every second.
    ff -f lavfi -i "testsrc2=size=1920x1080:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
       -ss $(( (i - 1) * 20 )) -t 20 -c:v libx264 -preset fast -g 30 -bf 0 -b:v 12M -pix_fmt yuv420p \
       -c:a aac -b:a 128k -f mov "$clip.part"
    mv "$clip.part" "$clip"
  fi
  clips+=("$clip")
done

ms=()
for position in $(awk -v n="$seeks" 'BEGIN { srand(42); for (i = 0; i < n; i++) printf "%.3f\n", rand() * 59.5 }'); do
  line=$("$korvant" play --null --frames 1 --from "$position" "${clips[@]}" | grep '^seek:') || {
    echo "seek_latency: korvant play failed at $position s"; exit 1; }
  ms+=("$(sed -E 's/.* after ([0-9.]+) ms.*/\1/' <<<"$line")")
done
printf '%s\n' "${ms[@]}" | sort -n | awk -v n="${#ms[@]}" '
  { a[NR] = $1 }
  END {
    median = (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    p95 = a[int(0.95 * n + 0.999999)]
    printf "seek to first picture over %d positions in 3 x 20 s of 1080p30: median %.1f ms, p95 %.1f ms, max %.1f ms\n", n, median, p95, a[n]
    printf "goal (median under 150 ms): %s\n", (median < 150 ? "met" : "missed")
  }'
