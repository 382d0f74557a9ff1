#!/usr/bin/env bash
# Converting a 9 MiB NMEA log (about 40,000 fixes) to GPX with `korvant convert` against
# `gpsbabel -i nmea -o gpx` on the same log; medians of several runs, the ratio and peak memory.
# Goal as for loading the log: at least 15x faster, with no more memory than gpsbabel.
# The log is the one telemetry_vs_gpsbabel.sh generates (made here when missing).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
runs=${RUNS:-$(full_or_smoke 5 1)}
here=$(cd "$(dirname "$0")" && pwd)
korvant="$build/bin/korvant"
log="$(bench_data "$build")/telemetry/drive.nmea"
need gpsbabel
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

if [ ! -s "$log" ]; then
  RUNS=1 BENCH_RESULTS= bash "$here/telemetry_vs_gpsbabel.sh" "$build" >/dev/null
fi
rmc=$(grep -c '^\$GPRMC' "$log")
echo "log: $(stat -c %s "$log") bytes, $rmc RMC sentences"

ours=(); theirs=()
for _ in $(seq "$runs"); do
  ours+=("$(run_with_peak /dev/null "$korvant" convert "$log" --to gpx -o "$out" --force)")
  theirs+=("$(run_with_peak /dev/null gpsbabel -i nmea -f "$log" -o gpx -F "$out/gpsbabel.gpx")")
done
k=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f1 | median)
g=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f1 | median)
km=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f2 | median)
gm=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f2 | median)
echo "  korvant wrote $(grep -c '<trkpt ' "$out/drive.gpx") track points," \
     "gpsbabel $(grep -c '<trkpt ' "$out/gpsbabel.gpx")"
faster=$(ratio "$g" "$k" %.4f)
bench_row "NMEA log of $rmc fixes to GPX" "$(printf '%.3f s' "$k")" "$(printf 'gpsbabel %.3f s' "$g")" \
  "$(faster_text "$g" "$k")" ">= 15x" "$(at_least "$faster" 15)"
bench_row "NMEA log of $rmc fixes to GPX: peak memory" "$(ratio "$km" 1024) MB" \
  "gpsbabel $(ratio "$gm" 1024) MB" "$(ratio "$km" "$gm" %.2f)x of it" "<= gpsbabel" "$(at_most "$km" "$gm")"
