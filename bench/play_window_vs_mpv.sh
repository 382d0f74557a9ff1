#!/usr/bin/env bash
# Playing 1080p30 H.264 + AAC at 1x in a 1280x720 window under Xvfb (a display drawn in software):
# the player's window with each of its two outputs (software and OpenGL) against mpv with its X11
# output, one after the other in one run on the same file. Measured after a warm-up: the CPU of the
# process (all its threads), its resident memory, and for the player the pictures that were never
# painted. Goals: CPU no more than 1.5x mpv's, under 400 MB, no picture dropped. The short mode
# plays a few seconds of 640x360.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath -m "${1:-build}")
need mpv xvfb-run Xvfb

# Everything runs on one virtual display; the script starts it for itself.
if [ -z "${KORVANT_BENCH_DISPLAY:-}" ]; then
  exec env KORVANT_BENCH_DISPLAY=1 xvfb-run -a -s '-screen 0 1920x1080x24' "$0" "$build"
fi

size=$(full_or_smoke 1920x1080 640x360)
length=$(full_or_smoke 60 8)
warmup=$(full_or_smoke 5 2)
measure=$(full_or_smoke 30 3)
work="$(bench_data "$build")/play"
mkdir -p "$work"
clip="$work/${size}_${length}s.mov"
config=$(mktemp -d)
trap 'rm -f "$clip.part"; rm -rf "$config"' EXIT
if [ ! -s "$clip" ]; then
  ff -f lavfi -i "testsrc2=size=$size:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$length" \
     -c:v libx264 -preset fast -g 30 -bf 2 -b:v 12M -pix_fmt yuv420p -c:a aac -b:a 128k -f mov "$clip.part"
  mv "$clip.part" "$clip"
fi

# The player's window with OUTPUT: "OUTPUT CPU RSS PEAK PAINTED DROPPED PANEL".
ours() {
  rm -rf "${config:?}"/*
  XDG_CONFIG_HOME=$config XDG_CACHE_HOME=$config XDG_DATA_HOME=$config QT_QPA_PLATFORM=xcb \
    "$build/bench/bench_play_window" "$clip" "$1" "$warmup" "$measure" 1280x720 2>/dev/null | tail -1
}

# mpv's X11 output in a window of the same size: "CPU RSS", read from /proc like ours.
mpv_x11() {
  local pid ticks0 ticks1 t0 t1 hz rss
  hz=$(getconf CLK_TCK)
  mpv --no-config --vo=x11 --ao=null --geometry=1280x720 --no-border --really-quiet "$clip" &
  pid=$!
  sleep "$warmup"
  ticks0=$(awk '{print $14 + $15}' "/proc/$pid/stat"); t0=$EPOCHREALTIME
  sleep "$measure"
  ticks1=$(awk '{print $14 + $15}' "/proc/$pid/stat"); t1=$EPOCHREALTIME
  rss=$(awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v a="$ticks0" -v b="$ticks1" -v s="$t0" -v e="$t1" -v hz="$hz" -v r="$rss" \
    'BEGIN {printf "%.1f %s\n", (b - a) / hz / (e - s) * 100, r}'
}

read -r m_cpu m_rss <<<"$(mpv_x11)"
echo "mpv --vo=x11: CPU ${m_cpu} %, RSS ${m_rss} MB"
for output in software opengl; do
  line=$(ours "$output")
  read -r made cpu rss peak painted dropped panel <<<"$line"
  [[ ${cpu:-} =~ ^[0-9.]+$ ]] || { echo "play_window_vs_mpv: the $output output gave no figures" >&2; exit 1; }
  echo "player, $output output (made: $made, panel $panel): CPU ${cpu} %, RSS ${rss} MB (peak ${peak} MB)," \
       "$painted pictures painted, $dropped dropped"
  race="play $size 30 fps at 1x in 1280x720, $output output"
  bench_row "$race: CPU" "$cpu %" "mpv --vo=x11 $m_cpu %" "$(ratio "$cpu" "$m_cpu" %.2f)x of it" "<= 1.5x" \
    "$(at_most "$cpu" "$(awk -v m="$m_cpu" 'BEGIN {print m * 1.5}')")"
  bench_row "$race: RSS" "$rss MB" "mpv --vo=x11 $m_rss MB" "$(ratio "$rss" "$m_rss" %.2f)x of it" "< 400 MB" \
    "$(below "$rss" 400)"
  bench_row "$race: pictures dropped" "$dropped of $((painted + dropped))" "-" "-" "0" "$(at_most "$dropped" 0)"
done
