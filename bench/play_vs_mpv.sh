#!/usr/bin/env bash
# CPU seconds to decode one minute of 1080p30 H.264 + AAC: `korvant play --null` (our source
# element, GStreamer's decoders) against mpv with null outputs and against GStreamer's own
# splitter in gst-launch-1.0, side by side on the same file. RUNS sets the number of runs whose
# median is shown (1; mpv keeps to real time, so each of its runs lasts the minute). Goal: no more
# CPU than mpv. The short mode decodes two seconds of 640x360.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
runs=${RUNS:-1}
korvant="$build/bin/korvant"
work="$(bench_data "$(realpath -m "$build")")/play"
mkdir -p "$work"
size=$(full_or_smoke 1920x1080 640x360)
length=$(full_or_smoke 60 2)
clip="$work/${size}_${length}s.mov"
trap 'rm -f "$clip.part"' EXIT

need mpv gst-launch-1.0
if [ ! -s "$clip" ]; then
  ff -f lavfi -i "testsrc2=size=$size:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$length" \
     -c:v libx264 -preset fast -g 30 -bf 2 -b:v 12M -pix_fmt yuv420p -c:a aac -b:a 128k -f mov "$clip.part"
  mv "$clip.part" "$clip"
fi

# User + system CPU seconds of one run; the run must succeed.
cpu_seconds() {
  local out
  out=$(mktemp)
  if ! /usr/bin/time -f '%U %S' -o "$out" "$@" >/dev/null 2>&1; then
    echo "play_vs_mpv: failed: $*" >&2
    rm -f "$out"
    return 1
  fi
  tail -1 "$out" | awk '{print $1 + $2}'
  rm -f "$out"
}

gst_splitter=(gst-launch-1.0 -q filesrc location="$clip" ! qtdemux name=d
  d.video_0 ! queue ! decodebin ! fakesink d.audio_0 ! queue ! decodebin ! fakesink)

ours=(); mpv_runs=(); gst_runs=()
for _ in $(seq "$runs"); do
  ours+=("$(cpu_seconds "$korvant" play --null "$clip")")
  mpv_runs+=("$(cpu_seconds mpv --no-config --vo=null --ao=null "$clip")")
  gst_runs+=("$(cpu_seconds "${gst_splitter[@]}")")
done
k=$(printf '%s\n' "${ours[@]}" | median)
m=$(printf '%s\n' "${mpv_runs[@]}" | median)
g=$(printf '%s\n' "${gst_runs[@]}" | median)
"$korvant" play --null "$clip" | sed 's/^/  /'
race="CPU to decode $length s of $size H.264 + AAC"
of_mpv=$(ratio "$k" "$m" %.2f)
bench_row "$race" "$(printf '%.2f s' "$k")" "$(printf 'mpv %.2f s' "$m")" "${of_mpv}x of it" "<= mpv" "$(at_most "$k" "$m")"
bench_row "$race" "$(printf '%.2f s' "$k")" "$(printf 'gst-launch qtdemux %.2f s' "$g")" "$(ratio "$k" "$g" %.2f)x of it" "-" "-"
