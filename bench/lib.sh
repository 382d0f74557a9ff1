# Helpers shared by the side-by-side scripts: sourced, never run.
#
# Short mode (BENCH_SMOKE=1): tiny inputs and one run, only to show that a benchmark still runs and
# prints its figures; its timings mean nothing and are never judged.
#
# Summary rows: each race ends with `bench_row`, which prints the row and, when BENCH_RESULTS names a
# file (run_all.sh sets it), appends it there as one tab-separated line
#   race  ours  peer  ratio  goal  verdict(met|missed|-)
# run_all.sh prints the table from that file at the end.

smoke() { [ "${BENCH_SMOKE:-0}" = 1 ]; }

# The first argument in a full run, the second in the short mode.
full_or_smoke() { if smoke; then echo "$2"; else echo "$1"; fi; }

# Where generated inputs are kept between runs; the short mode keeps its tiny ones apart, so a full
# run never measures them.
bench_data() { if smoke; then echo "$1/bench-data-smoke"; else echo "$1/bench-data"; fi; }

# "met" when VALUE >= MIN (at_least), VALUE <= MAX (at_most) or VALUE < LIMIT (below), else "missed".
at_least() { awk -v v="$1" -v g="$2" 'BEGIN {print (v >= g) ? "met" : "missed"}'; }
at_most() { awk -v v="$1" -v g="$2" 'BEGIN {print (v <= g) ? "met" : "missed"}'; }
below() { awk -v v="$1" -v g="$2" 'BEGIN {print (v < g) ? "met" : "missed"}'; }

# A / B with the given printf format ("%.1f" unless told), "-" when B is zero.
ratio() { awk -v a="$1" -v b="$2" -v f="${3:-%.1f}" 'BEGIN {if (b == 0) print "-"; else printf f "\n", a / b}'; }

# "12.3x faster" or "1.5x slower": how our time OURS compares with the peer's time PEER.
faster_text() {
  awk -v p="$1" -v o="$2" 'BEGIN {
    if (o <= 0 || p <= 0) print "-"; else if (p >= o) printf "%.1fx faster\n", p / o; else printf "%.1fx slower\n", o / p }'
}

# bench_row RACE OURS PEER RATIO GOAL VERDICT; fails when a field is empty or OURS holds no figure.
bench_row() {
  [ $# -eq 6 ] || { echo "bench_row: six fields expected, got $#" >&2; return 1; }
  local field
  for field in "$@"; do [ -n "$field" ] || { echo "bench_row: an empty field in: $*" >&2; return 1; }; done
  [[ $2 =~ [0-9] ]] || { echo "bench_row: no figure in: $*" >&2; return 1; }
  printf 'result: %s | ours %s | %s | ratio %s | goal %s | %s\n' "$@"
  if [ -n "${BENCH_RESULTS:-}" ]; then
    local IFS=$'\t'
    echo "$*" >>"$BENCH_RESULTS"
  fi
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# Wall seconds of one run of the command, its output discarded. A command that fails ends the
# benchmark: a race against a tool that did no work measures nothing.
seconds() {
  local s e
  s=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  e=$EPOCHREALTIME
  awk -v s="$s" -v e="$e" 'BEGIN {print e - s}'
}

# "seconds peak-KiB" of one successful run writing its output to OUT: wall time around the command
# (the shell's own clock, no process started to read it), peak resident size from time(1).
run_with_peak() {
  local out=$1 s e peakFile
  shift
  peakFile=$(mktemp)
  s=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$peakFile" "$@" >"$out" 2>/dev/null || { echo "failed: $*" >&2; rm -f "$peakFile"; return 1; }
  e=$EPOCHREALTIME
  awk -v s="$s" -v e="$e" -v p="$(tail -1 "$peakFile")" 'BEGIN {print e - s, p}'
  rm -f "$peakFile"
}

# Peak resident size of one run in MB.
peak_mb() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.1f", $1 / 1024}'; }

# Ends the benchmark unless every named tool is installed (scripts/setup installs them all).
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)" >&2; exit 1; }
  done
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
