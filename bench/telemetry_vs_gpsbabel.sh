#!/usr/bin/env bash
# Loading a 9 MiB NMEA log (about 40,000 fixes as gpsbabel writes them) with `korvant telemetry`
# against `gpsbabel -i nmea -o gpx` on the same log; medians of several runs, the ratio and peak
# memory. Goal: at least 15x faster, with no more memory than gpsbabel.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
runs=${RUNS:-$(full_or_smoke 5 1)}
fixes=$(full_or_smoke 40000 2000)
korvant="$build/bin/korvant"
work="$(bench_data "$build")/telemetry"
mkdir -p "$work"
log="$work/drive.nmea"
need gpsbabel python3

if [ ! -s "$log" ]; then
  python3 - "$work/drive.gpx.part" "$fixes" <<'PY'
import math, sys
from datetime import datetime, timedelta, timezone
start = datetime(2024, 5, 1, 6, 0, 0, tzinfo=timezone.utc)
with open(sys.argv[1], "w") as out:
    out.write('<?xml version="1.0"?>\n<gpx version="1.0" creator="bench"><trk><trkseg>\n')
    lat, lon = 55.70, 37.50
    for i in range(int(sys.argv[2])):
        heading = math.radians((i // 600) * 37 % 360)
        lat += 0.00012 * math.cos(heading)
        lon += 0.00020 * math.sin(heading)
        t = (start + timedelta(seconds=i)).strftime("%Y-%m-%dT%H:%M:%SZ")
        out.write(f'<trkpt lat="{lat:.6f}" lon="{lon:.6f}"><ele>{150 + (i % 300) / 10:.1f}</ele>'
                  f'<time>{t}</time><fix>3d</fix><speed>14.5</speed></trkpt>\n')
    out.write('</trkseg></trk></gpx>\n')
PY
  mv "$work/drive.gpx.part" "$work/drive.gpx"
  gpsbabel -i gpx -f "$work/drive.gpx" -o nmea -F "$log.part"
  mv "$log.part" "$log"
fi
rmc=$(grep -c '^\$GPRMC' "$log")
echo "log: $(stat -c %s "$log") bytes, $rmc RMC sentences"

ours=(); theirs=()
for _ in $(seq "$runs"); do
  ours+=("$(run_with_peak /dev/null "$korvant" telemetry "$log")")
  theirs+=("$(run_with_peak /dev/null gpsbabel -i nmea -f "$log" -o gpx -F /dev/null)")
done
k=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f1 | median)
g=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f1 | median)
km=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f2 | median)
gm=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f2 | median)
"$korvant" telemetry "$log" | sed 's/^/  /'
faster=$(ratio "$g" "$k" %.4f)
bench_row "NMEA log of $rmc fixes: load" "$(printf '%.3f s' "$k")" "$(printf 'gpsbabel %.3f s' "$g")" \
  "$(faster_text "$g" "$k")" ">= 15x" "$(at_least "$faster" 15)"
bench_row "NMEA log of $rmc fixes: peak memory" "$(ratio "$km" 1024) MB" "gpsbabel $(ratio "$gm" 1024) MB" \
  "$(ratio "$km" "$gm" %.2f)x of it" "<= gpsbabel" "$(at_most "$km" "$gm")"
