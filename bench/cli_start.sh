#!/usr/bin/env bash
# The command line's own start: `korvant --version` run many times (hyperfine), its CPU time (user
# plus system) and peak memory. Goals: at most 5 ms CPU and 15 MB; the command line links the
# engine only, so every command starts this light.
#   bench/cli_start.sh BUILD_DIR [RUNS]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(cd "${1:?build folder}" && pwd)
runs=${2:-$(full_or_smoke 20 3)}
korvant="$build/bin/korvant"

[ -x "$korvant" ] || { echo "cli_start: $korvant is missing; build first" >&2; exit 1; }
need hyperfine
report=$(mktemp)
trap 'rm -f "$report"' EXIT
hyperfine -N --style none --warmup 3 --runs "$runs" --export-json "$report" "$korvant --version" >/dev/null
# The runs' mean user plus system seconds, in milliseconds.
cpu_ms=$(python3 - "$report" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print("%.2f" % (1000 * (r["user"] + r["system"])))
PY
)
peak=$(peak_mb "$korvant" --version)
echo "korvant --version: $cpu_ms ms CPU (mean of $runs runs), peak $peak MB"
bench_row "korvant --version start-up" "$cpu_ms ms CPU, $peak MB" "-" "-" "<= 5 ms, <= 15 MB" \
  "$([ "$(at_most "$cpu_ms" 5)" = met ] && [ "$(at_most "$peak" 15)" = met ] && echo met || echo missed)"
