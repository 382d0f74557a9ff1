# Helpers shared by the side-by-side scripts: sourced, never run.

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# Wall seconds of one run of the command, its output discarded.
seconds() {
  local s e
  s=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  e=$EPOCHREALTIME
  awk -v s="$s" -v e="$e" 'BEGIN {print e - s}'
}

# "seconds peak-KiB" of one run writing its output to OUT: wall time around the command (the
# shell's own clock, no process started to read it), peak resident size from time(1), 0 without it.
run_with_peak() {
  local out=$1 s e peak=0 peakFile
  shift
  peakFile=$(mktemp)
  s=$EPOCHREALTIME
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f '%M' -o "$peakFile" "$@" >"$out" 2>/dev/null || true
  else
    "$@" >"$out" 2>/dev/null || true
  fi
  e=$EPOCHREALTIME
  [ -s "$peakFile" ] && peak=$(tail -1 "$peakFile")
  rm -f "$peakFile"
  awk -v s="$s" -v e="$e" -v p="$peak" 'BEGIN {print e - s, p}'
}

# Peak resident size of one run in MB, "?" without time(1).
peak_mb() {
  if [ -x /usr/bin/time ]; then /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.1f", $1 / 1024}'; else echo "?"; fi
}

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# A card of CLIPS consecutive clips copied from the fixtures into DIR/DCIM (kept between runs):
# file times two seconds apart, a 30-minute pause between trips every 50 clips.
make_clip_card() {
  local card=$1 clips=$2 build=$3 base i name src end
  if [ -s "$card/DCIM/done" ] && [ "$(cat "$card/DCIM/done")" = "$clips" ]; then return; fi
  rm -rf "$card"
  mkdir -p "$card/DCIM"
  base=$(date -d '2024-05-01 08:00:00' +%s)
  for i in $(seq 1 "$clips"); do
    name=$(printf 'FILE%04d.MOV' "$i")
    src="$build/fixtures/clip_000$(( (i % 2) + 1 )).mov"
    cp "$src" "$card/DCIM/$name"
    end=$(( base + i * 2 + (i / 50) * 1800 ))
    touch -d "@$end" "$card/DCIM/$name"
  done
  echo "$clips" > "$card/DCIM/done"
}
