#!/usr/bin/env bash
# korvant copy of a folder of recordings against cp of the same files in one run (the disk limit).
# korvant flushes every file before it gives it its final name, so cp is also timed followed by
# sync of its copies. Goal: within 1.1x of cp + sync.
# Usage: bench/copy_vs_cp.sh BUILD_DIR [MIB_TOTAL] [RUNS]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:?build folder}
total=${2:-$(full_or_smoke 2048 16)}
runs=${3:-$(full_or_smoke 3 1)}
korvant=$build/bin/korvant
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Eight recordings: a short real clip each, followed by a large "free" atom of random bytes.
clips=8
per=$(( total / clips ))
ff -f lavfi -i "testsrc2=size=640x360:rate=30" -t 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
   -f mov "$work/clip.mov"
mkdir -p "$work/card/DCIM"
for i in $(seq 1 $clips); do
  name=$(printf 'FILE%04d.MOV' "$i")
  cp "$work/clip.mov" "$work/card/DCIM/$name"
  pad=$(( per * 1048576 ))
  printf "$(printf '\\x%02x' $((pad >> 24 & 255)) $((pad >> 16 & 255)) $((pad >> 8 & 255)) $((pad & 255)))" \
    >>"$work/card/DCIM/$name"
  printf 'free' >> "$work/card/DCIM/$name"
  head -c $(( pad - 8 )) /dev/urandom >> "$work/card/DCIM/$name"
  touch -d "2026-05-14 08:$(printf %02d "$i"):00" "$work/card/DCIM/$name"
done
sync
echo "source: $clips recordings, $(du -sm "$work/card" | cut -f1) MiB"

ours=(); plain=(); flushed=()
for _ in $(seq "$runs"); do
  rm -rf "$work/out"; sync
  ours+=("$(seconds "$korvant" copy "$work/card" -o "$work/out")")
  [ "$(ls "$work/out" | wc -l)" = "$clips" ] || { echo "korvant copy did not copy every file" >&2; exit 1; }
  rm -rf "$work/out"; sync; mkdir -p "$work/out"
  plain+=("$(seconds cp --preserve=mode,timestamps "$work"/card/DCIM/* "$work/out/")")
  rm -rf "$work/out"; sync; mkdir -p "$work/out"
  flushed+=("$(seconds sh -c "cp --preserve=mode,timestamps '$work'/card/DCIM/* '$work/out/' && sync")")
done
o=$(printf '%s\n' "${ours[@]}" | median)
p=$(printf '%s\n' "${plain[@]}" | median)
f=$(printf '%s\n' "${flushed[@]}" | median)
printf 'median of %d runs: korvant copy %.3f s, cp %.3f s, cp + sync %.3f s\n' "$runs" "$o" "$p" "$f"
of_flushed=$(ratio "$o" "$f" %.2f)
bench_row "copy of $clips recordings ($total MiB)" "$(printf '%.3f s' "$o")" \
  "$(printf 'cp + sync %.3f s (cp %.3f s)' "$f" "$p")" "${of_flushed}x of it" "<= 1.1x" "$(at_most "$(ratio "$o" "$f" %.4f)" 1.1)"
