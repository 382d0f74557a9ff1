#!/usr/bin/env bash
# `korvant info` against `ffprobe -show_format -show_streams` over a card of 200 short clips,
# side by side in one run: median wall time of several runs, and the ratios. The same clips
# written as fragmented MP4 (an empty index, then one fragment per GOP) are raced too.
#   bench/info_vs_ffprobe.sh BUILD_DIR [RUNS]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(cd "${1:?build folder}" && pwd)
runs=${2:-5}
korvant="$build/bin/korvant"
clips="$build/bench-data/card200"
fragmented="$build/bench-data/card200-fragmented"
count=200

[ -x "$korvant" ] || { echo "info_vs_ffprobe: $korvant is missing; build first" >&2; exit 1; }
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null ||
  { echo "info_vs_ffprobe: ffmpeg/ffprobe not installed" >&2; exit 1; }

# The card is made once and kept: one encoded recording, cut without re-encoding into
# 200 three-second clips that start at different key frames.
if [ ! -f "$clips/.complete" ]; then
  echo "making $count clips in $clips (once)…"
  rm -rf "$clips"
  mkdir -p "$clips"
  ff -f lavfi -i "testsrc2=size=640x360:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 70 \
     -c:v libx264 -preset ultrafast -crf 30 -g 10 -bf 2 -pix_fmt yuv420p -c:a aac -b:a 64k \
     -f mov "$clips/source.mov"
  for i in $(seq 1 $count); do
    start=$(awk -v i="$i" 'BEGIN { printf "%.2f", (i * 0.33) % 66 }')
    ff -ss "$start" -i "$clips/source.mov" -t 3 -c copy -f mov "$clips/$(printf 'REC_%04d.MOV' "$i")"
  done
  rm -f "$clips/source.mov"
  touch "$clips/.complete"
fi
mapfile -t files < <(ls "$clips"/REC_*.MOV)
[ "${#files[@]}" -eq "$count" ] || { echo "info_vs_ffprobe: expected $count clips" >&2; exit 1; }
if [ ! -f "$fragmented/.complete" ]; then
  rm -rf "$fragmented"
  mkdir -p "$fragmented"
  for f in "${files[@]}"; do
    ffmpeg -hide_banner -loglevel error -nostdin -y -i "$f" -c copy -movflags frag_keyframe+empty_moov \
      -f mp4 "$fragmented/$(basename "$f" .MOV).MP4"
  done
  touch "$fragmented/.complete"
fi
mapfile -t fragments < <(ls "$fragmented"/REC_*.MP4)

now_ns() { date +%s%N; }
# Milliseconds a command takes.
time_ms() {
  local t0 t1
  t0=$(now_ns)
  "$@" >/dev/null 2>&1
  t1=$(now_ns)
  echo $(( (t1 - t0) / 1000000 ))
}
info_all() { "$korvant" info "${files[@]}"; }
info_each() { for f in "${files[@]}"; do "$korvant" info "$f"; done; }
ffprobe_each() { for f in "${files[@]}"; do ffprobe -v error -show_format -show_streams "$f"; done; }
fragments_all() { "$korvant" info "${fragments[@]}"; }
fragments_ffprobe() { for f in "${fragments[@]}"; do ffprobe -v error -show_format -show_streams "$f"; done; }

# Every tool must read every clip, or the race means nothing.
"$korvant" info "${files[@]}" >/dev/null || { echo "info_vs_ffprobe: korvant info failed" >&2; exit 1; }
fragments_ok=1
"$korvant" info "${fragments[@]}" >/dev/null 2>&1 || fragments_ok=0

# Warm the page cache, then interleave the contenders run by run so that noise hits all alike.
info_all >/dev/null; ffprobe_each >/dev/null 2>&1
a=(); b=(); c=(); d=(); e=()
for r in $(seq 1 "$runs"); do
  a+=("$(time_ms info_all)")
  b+=("$(time_ms info_each)")
  c+=("$(time_ms ffprobe_each)")
  if [ "$fragments_ok" = 1 ]; then
    d+=("$(time_ms fragments_all)")
    e+=("$(time_ms fragments_ffprobe)")
  fi
done
all=$(printf '%s\n' "${a[@]}" | median)
each=$(printf '%s\n' "${b[@]}" | median)
probe=$(printf '%s\n' "${c[@]}" | median)

echo "korvant info vs ffprobe, $count clips of 3 s (H.264 + AAC, MOV), median of $runs runs:"
printf '  %-44s %8s ms   (runs: %s)\n' "korvant info, one process for all clips" "$all" "${a[*]}"
printf '  %-44s %8s ms   (runs: %s)\n' "korvant info, one process per clip" "$each" "${b[*]}"
printf '  %-44s %8s ms   (runs: %s)\n' "ffprobe -show_format -show_streams per clip" "$probe" "${c[*]}"
awk -v all="$all" -v each="$each" -v probe="$probe" 'BEGIN {
  printf "  ffprobe / korvant (one process):  %6.1fx\n", probe / (all > 0 ? all : 1)
  printf "  ffprobe / korvant (per clip):     %6.1fx\n", probe / (each > 0 ? each : 1)
  printf "  goal: at least 10x faster than ffprobe (one process): %s\n", (probe >= 10 * all) ? "met" : "MISSED"
}'
if [ "$fragments_ok" = 1 ]; then
  fall=$(printf '%s\n' "${d[@]}" | median)
  fprobe=$(printf '%s\n' "${e[@]}" | median)
  echo "the same clips as fragmented MP4:"
  printf '  %-44s %8s ms   (runs: %s)\n' "korvant info, one process for all clips" "$fall" "${d[*]}"
  printf '  %-44s %8s ms   (runs: %s)\n' "ffprobe -show_format -show_streams per clip" "$fprobe" "${e[*]}"
  awk -v all="$fall" -v probe="$fprobe" 'BEGIN { printf "  ffprobe / korvant (one process):  %6.1fx\n", probe / (all > 0 ? all : 1) }'
else
  echo "the same clips as fragmented MP4: korvant info cannot read them"
fi
