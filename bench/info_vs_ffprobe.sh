#!/usr/bin/env bash
# `korvant info` against `ffprobe -show_format -show_streams` over a card of 200 short clips,
# side by side in one run: median wall time of several runs, and the ratios. Goals: one process
# per clip at least 15x faster than ffprobe per clip; one process for all clips at least 30x
# faster than one `exiftool -fast` for all of them (and 10x faster than ffprobe per clip). The same
# clips written as fragmented MP4 (an empty index, then one fragment per GOP) are raced too.
#   bench/info_vs_ffprobe.sh BUILD_DIR [RUNS]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(cd "${1:?build folder}" && pwd)
runs=${2:-$(full_or_smoke 5 1)}
korvant="$build/bin/korvant"
count=$(full_or_smoke 200 10)
clips="$(bench_data "$build")/card$count"
fragmented="$(bench_data "$build")/card$count-fragmented"

[ -x "$korvant" ] || { echo "info_vs_ffprobe: $korvant is missing; build first" >&2; exit 1; }
need ffmpeg ffprobe exiftool

# The card is made once and kept: one encoded recording, cut without re-encoding into
# 200 three-second clips that start at different key frames.
if [ ! -f "$clips/.complete" ]; then
  echo "making $count clips in $clips (once)…"
  rm -rf "$clips"
  mkdir -p "$clips"
  ff -f lavfi -i "testsrc2=size=640x360:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
     -t "$(full_or_smoke 70 10)" \
     -c:v libx264 -preset ultrafast -crf 30 -g 10 -bf 2 -pix_fmt yuv420p -c:a aac -b:a 64k \
     -f mov "$clips/source.mov"
  for i in $(seq 1 $count); do
    start=$(awk -v i="$i" -v n="$count" 'BEGIN { printf "%.2f", (i * 0.33) % (n * 0.33) }')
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
exiftool_all() { exiftool -fast "${files[@]}"; }
fragments_all() { "$korvant" info "${fragments[@]}"; }
fragments_ffprobe() { for f in "${fragments[@]}"; do ffprobe -v error -show_format -show_streams "$f"; done; }

# Every tool must read every clip, or the race means nothing.
"$korvant" info "${files[@]}" >/dev/null || { echo "info_vs_ffprobe: korvant info failed" >&2; exit 1; }
fragments_ok=1
"$korvant" info "${fragments[@]}" >/dev/null 2>&1 || fragments_ok=0

# Warm the page cache, then interleave the contenders run by run so that noise hits all alike.
info_all >/dev/null; ffprobe_each >/dev/null 2>&1; exiftool_all >/dev/null 2>&1
a=(); b=(); c=(); d=(); e=(); x=()
for r in $(seq 1 "$runs"); do
  a+=("$(time_ms info_all)")
  b+=("$(time_ms info_each)")
  c+=("$(time_ms ffprobe_each)")
  x+=("$(time_ms exiftool_all)")
  if [ "$fragments_ok" = 1 ]; then
    d+=("$(time_ms fragments_all)")
    e+=("$(time_ms fragments_ffprobe)")
  fi
done
all=$(printf '%s\n' "${a[@]}" | median)
each=$(printf '%s\n' "${b[@]}" | median)
probe=$(printf '%s\n' "${c[@]}" | median)
batch=$(printf '%s\n' "${x[@]}" | median)

echo "korvant info vs ffprobe, $count clips of 3 s (H.264 + AAC, MOV), median of $runs runs:"
printf '  %-44s %8s ms   (runs: %s)\n' "korvant info, one process for all clips" "$all" "${a[*]}"
printf '  %-44s %8s ms   (runs: %s)\n' "korvant info, one process per clip" "$each" "${b[*]}"
printf '  %-44s %8s ms   (runs: %s)\n' "ffprobe -show_format -show_streams per clip" "$probe" "${c[*]}"
printf '  %-44s %8s ms   (runs: %s)\n' "exiftool -fast, one process for all clips" "$batch" "${x[*]}"
# Milliseconds are whole numbers: a run under 1 ms counts as 1 ms.
at_least_1() { awk -v v="$1" 'BEGIN {print (v > 0) ? v : 1}'; }
all=$(at_least_1 "$all"); each=$(at_least_1 "$each")
per_clip=$(ratio "$probe" "$each" %.4f)
bench_row "info of one recording, a process each ($count clips)" "$each ms" "ffprobe $probe ms" \
  "$(faster_text "$probe" "$each")" ">= 15x" "$(at_least "$per_clip" 15)"
batch_ratio=$(ratio "$batch" "$all" %.4f)
bench_row "info of $count clips in one process" "$all ms" "exiftool -fast $batch ms" "$(faster_text "$batch" "$all")" \
  ">= 30x" "$(at_least "$batch_ratio" 30)"
probe_ratio=$(ratio "$probe" "$all" %.4f)
bench_row "info of $count clips in one process" "$all ms" "ffprobe per clip $probe ms" "$(faster_text "$probe" "$all")" \
  ">= 10x" "$(at_least "$probe_ratio" 10)"
if [ "$fragments_ok" = 1 ]; then
  fall=$(printf '%s\n' "${d[@]}" | median)
  fprobe=$(printf '%s\n' "${e[@]}" | median)
  echo "the same clips as fragmented MP4:"
  printf '  %-44s %8s ms   (runs: %s)\n' "korvant info, one process for all clips" "$fall" "${d[*]}"
  printf '  %-44s %8s ms   (runs: %s)\n' "ffprobe -show_format -show_streams per clip" "$fprobe" "${e[*]}"
  fall=$(at_least_1 "$fall")
  bench_row "info of $count fragmented MP4 clips in one process" "$fall ms" "ffprobe per clip $fprobe ms" \
    "$(faster_text "$fprobe" "$fall")" "-" "-"
else
  echo "the same clips as fragmented MP4: korvant info cannot read them"
fi
