#!/usr/bin/env bash
# Reading a 40,000-point GPX and the same track as a KML gx:Track, and its first 8,000 points as
# time-stamped placemarks (gpsbabel's default KML; the whole track would pass the 10 MiB limit of
# text logs), with `korvant telemetry` against gpsbabel reading them; medians of several runs,
# the ratio and peak memory. The GPX is the one telemetry_vs_gpsbabel.sh generates. No goal is
# set: the figures show where reading exchange formats stands.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
runs=${RUNS:-$(full_or_smoke 5 1)}
here=$(cd "$(dirname "$0")" && pwd)
korvant="$build/bin/korvant"
data=$(bench_data "$build")
gpx="$data/telemetry/drive.gpx"
work="$data/exchange"
mkdir -p "$work"
need gpsbabel

if [ ! -s "$gpx" ]; then
  RUNS=1 BENCH_RESULTS= bash "$here/telemetry_vs_gpsbabel.sh" "$build" >/dev/null
fi
if [ ! -s "$work/track.kml" ]; then
  gpsbabel -i gpx -f "$gpx" -o kml,track=1,points=0,line_width=1 -F "$work/track.kml.part"
  mv "$work/track.kml.part" "$work/track.kml"
fi
if [ ! -s "$work/points.kml" ]; then
  { head -n 8002 "$gpx" | grep -v '</trkseg>'; echo '</trkseg></trk></gpx>'; } >"$work/short.gpx"
  gpsbabel -i gpx -f "$work/short.gpx" -o kml,points=1 -F "$work/points.kml.part"
  mv "$work/points.kml.part" "$work/points.kml"
  rm -f "$work/short.gpx"
fi


for file in "$gpx" "$work/track.kml" "$work/points.kml"; do
  format=${file##*.}
  ours=(); theirs=()
  for _ in $(seq "$runs"); do
    ours+=("$(seconds "$korvant" telemetry "$file")")
    theirs+=("$(seconds gpsbabel -i "$format" -f "$file" -o unicsv -F /dev/null)")
  done
  k=$(printf '%s\n' "${ours[@]}" | median)
  g=$(printf '%s\n' "${theirs[@]}" | median)
  points=$("$korvant" telemetry "$file" | awk '/^points:/ {print $2}')
  echo "$(basename "$file"): $(stat -c %s "$file") bytes, korvant reads $points points"
  km=$(peak_mb "$korvant" telemetry "$file")
  gm=$(peak_mb gpsbabel -i "$format" -f "$file" -o unicsv -F /dev/null)
  bench_row "$(basename "$file") of $points points: read" "$(printf '%.3f s, %s MB' "$k" "$km")" \
    "$(printf 'gpsbabel %.3f s, %s MB' "$g" "$gm")" "$(faster_text "$g" "$k")" "-" "-"
done
