#!/usr/bin/env bash
# Frames restored by each repair method, in percent of the frames present in the broken file, for
# the ways recorders break recordings. The fast method runs on streams with access-unit delimiters.
# The summary rows give each method's lowest share over all cases.
# Usage: bench/repair_cases.sh BUILD_DIR [SECONDS_OF_VIDEO]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:?build folder}
seconds=${2:-$(full_or_smoke 60 4)}
korvant=$build/bin/korvant
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make() { # name seconds output
  local video=(-c:v libx264 -bf 2 -x264-params aud=1:b-adapt=0) audio=(-c:a aac -b:a 96k)
  case $1 in
    h264_noaud) video=(-c:v libx264 -bf 2 -x264-params b-adapt=0) ;;
    hevc) video=(-c:v libx265 -tag:v hvc1 -x265-params log-level=none:bframes=2:b-adapt=0) ;;
    h264_pcm) video=(-c:v libx264 -bf 2 -x264-params b-adapt=0); audio=(-c:a pcm_s16le -ac 2) ;;
  esac
  ff -f lavfi -i "testsrc2=size=640x360:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t "$2" \
     "${video[@]}" -preset ultrafast -g 30 -pix_fmt yuv420p "${audio[@]}" -f mov "$3"
}

mdat_pos() { grep -obUaF mdat "$1" | head -1 | cut -d: -f1 | awk '{print $1 - 4}'; }
mdat_end() { # from the big-endian size before "mdat"
  local pos size
  pos=$(mdat_pos "$1")
  size=$(od -An -tu1 -j "$pos" -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  echo $((pos + size))
}
# The time (in seconds) of stream $2 (v or a) of the intact file lying whole below byte $3, and
# the time of that stream in a repaired file: frames for the picture, samples for the sound.
present() {
  ffprobe -v error -select_streams "$2" -show_entries packet=pos,size,duration_time -of csv=p=0 "$1" |
    awk -F, -v end="$3" '$3 + $2 <= end {t += $1} END {printf "%.3f\n", t}' # duration, size, pos
}
restored() {
  { ffprobe -v error -select_streams "$2" -show_entries packet=duration_time -of csv=p=0 "$1" 2>/dev/null || true; } |
    awk '{t += $1} END {printf "%.3f\n", t}'
}
# RESTORED in percent of PRESENT.
share() { awk -v r="$1" -v p="$2" 'BEGIN {printf "%.1f", (p > 0) ? 100 * r / p : 0}'; }

break_file() { # case intact output -> prints the intact offset below which frames are present
  local intact=$2 out=$3 pos end
  pos=$(mdat_pos "$intact")
  end=$(mdat_end "$intact")
  case $1 in
    cut_10 | cut_50 | cut_99)
      local share=${1#cut_}
      local cut=$((pos + (end - pos) * share / 100))
      head -c "$cut" "$intact" >"$out"
      echo "$cut" ;;
    mdat_size_0)
      head -c "$end" "$intact" >"$out"
      printf '\0\0\0\0' | dd of="$out" bs=1 seek="$pos" conv=notrunc status=none
      echo "$end" ;;
    raw_stream)
      tail -c +"$((pos + 9))" "$intact" | head -c "$((end - pos - 8))" >"$out"
      echo "$end" ;;
    placeholder_region)
      { head -c "$pos" "$intact" | head -c 20
        printf '\0\1\0\10skip'; head -c $((65536)) /dev/zero
        tail -c +"$((pos + 1))" "$intact" | head -c "$((end - pos))"; } >"$out"
      echo "$end" ;;
  esac
}

printf '%-12s %-20s %-6s %8s %8s %16s %16s\n' stream case method video% audio% 'present v+a s' 'restored v+a s'
# The short mode tries every case on the stream both methods repair.
for stream in $(full_or_smoke "h264_aud h264_noaud hevc h264_pcm" h264_aud); do
  make "$stream" 4 "$work/$stream.ref.mov"
  make "$stream" "$seconds" "$work/$stream.mov"
  for c in cut_10 cut_50 cut_99 mdat_size_0 raw_stream placeholder_region; do
    end=$(break_file "$c" "$work/$stream.mov" "$work/broken.mov")
    pv=$(present "$work/$stream.mov" v "$end")
    pa=$(present "$work/$stream.mov" a "$end")
    methods=(full)
    [ "$stream" = h264_aud ] && methods=(fast full)
    for m in "${methods[@]}"; do
      if [ "$m" = fast ]; then
        # In place, on a fresh copy: a finished fast repair keeps its undo file beside the file.
        rm -f "$work"/out.mov*
        cp "$work/broken.mov" "$work/out.mov"
        "$korvant" repair "$work/out.mov" --ref "$work/$stream.ref.mov" --fast >/dev/null 2>&1 || true
      else
        rm -f "$work"/out.mov*
        "$korvant" repair "$work/broken.mov" --ref "$work/$stream.ref.mov" -o "$work/out.mov" >/dev/null 2>&1 || true
      fi
      rv=$(restored "$work/out.mov" v)
      ra=$(restored "$work/out.mov" a)
      errors=$(ffmpeg -nostdin -v error -i "$work/out.mov" -f null - 2>&1 | wc -l)
      video=$(share "$rv" "$pv")
      audio=$(share "$ra" "$pa")
      printf '%-12s %-20s %-6s %7s%% %7s%% %16s %16s%s\n' "$stream" "$c" "$m" "$video" "$audio" "$pv+$pa" \
        "$rv+$ra" "$([ "$errors" -gt 0 ] && echo "  ($errors decode errors)" || true)"
      echo "$m $video $audio" >>"$work/shares"
    done
  done
done
for m in fast full; do
  read -r cases video audio < <(awk -v m="$m" '$1 == m {
      n++; if (n == 1 || $2 < v) v = $2; if (n == 1 || $3 < a) a = $3 }
    END {print n + 0, v + 0, a + 0}' "$work/shares")
  bench_row "repair, $m method: lowest share restored of $cases cases" "video $video %, audio $audio %" \
    "-" "-" "-" "-"
done
