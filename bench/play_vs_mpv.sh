#!/usr/bin/env bash
# CPU seconds to decode one minute of 1080p30 H.264 + AAC: `korvant play --null` (our source
# element, GStreamer's decoders) against mpv with null outputs and against GStreamer's own
# splitter in gst-launch-1.0, side by side on the same file. RUNS sets the number of runs whose
# median is shown (1; mpv keeps to real time, so each of its runs lasts the minute).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
runs=${RUNS:-1}
korvant="$build/bin/korvant"
work="$(realpath -m "$build")/bench-data/play"
mkdir -p "$work"
clip="$work/1080p30_60s.mov"

for tool in mpv gst-launch-1.0; do
  command -v "$tool" >/dev/null || { echo "play_vs_mpv: $tool is missing (scripts/setup installs it)"; exit 1; }
done
[ -x /usr/bin/time ] || { echo "play_vs_mpv: /usr/bin/time is missing (scripts/setup installs it)"; exit 1; }
if [ ! -s "$clip" ]; then
  ff -f lavfi -i "testsrc2=size=1920x1080:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 60 \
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
awk -v k="$k" -v m="$m" -v g="$g" 'BEGIN {
  printf "CPU seconds for 60 s of 1080p30 H.264 + AAC: korvant play --null %.2f   mpv %.2f (ours %.2fx of it)   gst-launch qtdemux %.2f (ours %.2fx of it)\n", k, m, k / m, g, k / g
  printf "goal (no more CPU than mpv): %s\n", (k <= m ? "met" : "missed") }'
"$korvant" play --null "$clip" | sed 's/^/  /'
