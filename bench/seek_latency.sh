#!/usr/bin/env bash
# Seek latency of the player's pipeline: from a key-frame seek to its first decoded picture,
# over 50 random positions (a fixed seed) in a group of three consecutive 1080p30 recordings
# of 20 s each, as `korvant play --from` measures and reports it. SEEKS sets the count (50).
# Goal: median under 150 ms. The short mode seeks three times in three clips of 2 s of 640x360.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
seeks=${SEEKS:-$(full_or_smoke 50 3)}
length=$(full_or_smoke 20 2)
size=$(full_or_smoke 1920x1080 640x360)
korvant="$build/bin/korvant"
work="$(bench_data "$(realpath -m "$build")")/seek"
mkdir -p "$work"

clips=()
for i in 1 2 3; do
  clip="$work/clip_$i.mov"
  if [ ! -s "$clip" ]; then
    # Consecutive parts of one drive: the same parameters, a key frame every second.
    trap 'rm -f "$clip.part"' EXIT
    ff -f lavfi -i "testsrc2=size=$size:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
       -ss $(( (i - 1) * length )) -t "$length" -c:v libx264 -preset fast -g 30 -bf 0 -b:v 12M -pix_fmt yuv420p \
       -c:a aac -b:a 128k -f mov "$clip.part"
    mv "$clip.part" "$clip"
  fi
  clips+=("$clip")
done

ms=()
last=$(awk -v l="$length" 'BEGIN {print 3 * l - 0.5}')
for position in $(awk -v n="$seeks" -v last="$last" 'BEGIN { srand(42); for (i = 0; i < n; i++) printf "%.3f\n", rand() * last }'); do
  line=$("$korvant" play --null --frames 1 --from "$position" "${clips[@]}" | grep '^seek:') || {
    echo "seek_latency: korvant play failed at $position s"; exit 1; }
  ms+=("$(sed -E 's/.* after ([0-9.]+) ms.*/\1/' <<<"$line")")
done
read -r median p95 max < <(printf '%s\n' "${ms[@]}" | sort -n | awk -v n="${#ms[@]}" '
  { a[NR] = $1 }
  END { printf "%.1f %.1f %.1f\n", (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2, a[int(0.95 * n + 0.999999)], a[n] }')
echo "seek to first picture over $seeks positions in 3 x $length s of $size: median $median ms, p95 $p95 ms, max $max ms"
bench_row "seek to the first picture, $seeks positions" "median $median ms (p95 $p95)" "-" "-" "median < 150 ms" \
  "$(below "$median" 150)"
