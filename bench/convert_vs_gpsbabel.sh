#!/usr/bin/env bash
# Converting a 9 MiB NMEA log (about 40,000 fixes) to GPX with `korvant convert` against
# `gpsbabel -i nmea -o gpx` on the same log; medians of several runs and the ratio.
# The log is the one telemetry_vs_gpsbabel.sh generates (made here when missing).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
runs=${RUNS:-5}
here=$(cd "$(dirname "$0")" && pwd)
korvant="$build/bin/korvant"
log="$build/bench-data/telemetry/drive.nmea"
work="$build/bench-data/convert"
mkdir -p "$work/ours"

if [ ! -s "$log" ]; then
  RUNS=1 "$here/telemetry_vs_gpsbabel.sh" "$build" >/dev/null
fi
echo "log: $(stat -c %s "$log") bytes, $(grep -c '^\$GPRMC' "$log") RMC sentences"


ours=(); theirs=()
for _ in $(seq "$runs"); do
  ours+=("$(seconds "$korvant" convert "$log" --to gpx -o "$work/ours" --force)")
  theirs+=("$(seconds gpsbabel -i nmea -f "$log" -o gpx -F "$work/gpsbabel.gpx")")
done
k=$(printf '%s\n' "${ours[@]}" | median)
g=$(printf '%s\n' "${theirs[@]}" | median)
awk -v k="$k" -v g="$g" 'BEGIN {printf "korvant convert: %.3f s   gpsbabel nmea->gpx: %.3f s   ratio: %.1fx faster\n", k, g, g / k}'
echo "  korvant wrote $(grep -c '<trkpt ' "$work/ours/drive.gpx") track points," \
     "gpsbabel $(grep -c '<trkpt ' "$work/gpsbabel.gpx")"
