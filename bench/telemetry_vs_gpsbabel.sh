#!/usr/bin/env bash
# Loading a 9 MiB NMEA log (about 40,000 fixes as gpsbabel writes them) with `korvant telemetry`
# against `gpsbabel -i nmea -o gpx` on the same log; medians of several runs and the ratio.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
runs=${RUNS:-5}
korvant="$build/bin/korvant"
work="$build/bench-data/telemetry"
mkdir -p "$work"
log="$work/drive.nmea"

if [ ! -s "$log" ]; then
  python3 - "$work/drive.gpx" <<'PY'
import math, sys
from datetime import datetime, timedelta, timezone
start = datetime(2024, 5, 1, 6, 0, 0, tzinfo=timezone.utc)
with open(sys.argv[1], "w") as out:
    out.write('<?xml version="1.0"?>\n<gpx version="1.0" creator="bench"><trk><trkseg>\n')
    lat, lon = 55.70, 37.50
    for i in range(40000):
        heading = math.radians((i // 600) * 37 % 360)
        lat += 0.00012 * math.cos(heading)
        lon += 0.00020 * math.sin(heading)
        t = (start + timedelta(seconds=i)).strftime("%Y-%m-%dT%H:%M:%SZ")
        out.write(f'<trkpt lat="{lat:.6f}" lon="{lon:.6f}"><ele>{150 + (i % 300) / 10:.1f}</ele>'
                  f'<time>{t}</time><fix>3d</fix><speed>14.5</speed></trkpt>\n')
    out.write('</trkseg></trk></gpx>\n')
PY
  gpsbabel -i gpx -f "$work/drive.gpx" -o nmea -F "$log"
fi
echo "log: $(stat -c %s "$log") bytes, $(grep -c '^\$GPRMC' "$log") RMC sentences"


ours=(); theirs=()
for _ in $(seq "$runs"); do
  ours+=("$(run_with_peak /dev/null "$korvant" telemetry "$log")")
  theirs+=("$(run_with_peak /dev/null gpsbabel -i nmea -f "$log" -o gpx -F /dev/null)")
done
k=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f1 | median)
g=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f1 | median)
km=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f2 | median)
gm=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f2 | median)
awk -v k="$k" -v g="$g" 'BEGIN {printf "korvant telemetry: %.3f s   gpsbabel nmea->gpx: %.3f s   ratio: %.1fx faster\n", k, g, g / k}'
awk -v k="$km" -v g="$gm" 'BEGIN {printf "peak memory: korvant %.1f MB   gpsbabel %.1f MB\n", k / 1024, g / 1024}'
"$korvant" telemetry "$log" | sed 's/^/  /'
