#!/usr/bin/env bash
# Start of the player to the first list row painted, on a card of 500 clips given on the command
# line (offscreen): median of several runs.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
runs=${RUNS:-5}
clips=${CLIPS:-500}
card="$build/bench-data/start/card"
make_clip_card "$card" "$clips" "$build"
times=()
for _ in $(seq "$runs"); do
  config=$(mktemp -d)
  times+=("$(XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=offscreen "$build/bench/bench_player_start" "$card" 2>/dev/null)")
  rm -rf "$config"
done
m=$(printf '%s\n' "${times[@]}" | median)
echo "player start to first row painted, $clips clips: median ${m} ms (runs: ${times[*]})"
