#!/usr/bin/env bash
# Reading an hour of fixes hidden in a recording ("free"/"GPS " atoms of the masked block layout
# after each one-second audio chunk) with `korvant telemetry --to gpx` against exiftool writing GPX
# from the same file; medians of several runs, the ratio and peak memory. Goal: at least 30x faster
# than exiftool, under 30 MB.
#   bench/dod_vs_exiftool.sh BUILD_DIR [RUNS]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(cd "${1:?build folder}" && pwd)
runs=${2:-$(full_or_smoke 5 1)}
korvant="$build/bin/korvant"
work="$(bench_data "$build")/dod"
seconds=$(full_or_smoke 3600 60)
movie="$work/buffer-${seconds}s.mov"

[ -x "$korvant" ] || { echo "dod_vs_exiftool: $korvant is missing; build first" >&2; exit 1; }
need exiftool python3
mkdir -p "$work"
out=$(mktemp -d)
trap 'rm -rf "$out" "$movie.part"' EXIT

# The recording is made once: per second a 4 KiB video sample, a 2 KiB audio chunk and a 32 KiB
# "free" atom holding a ring of five masked 52-byte fix blocks and one G-sensor reading.
if [ ! -s "$movie" ]; then
  python3 - "$movie.part" "$seconds" <<'PY'
import math
import struct
import sys

def atom(kind, payload):
    return struct.pack(">I", len(payload) + 8) + kind + payload

def full(kind, version, payload):
    return atom(kind, bytes([version, 0, 0, 0]) + payload)

RING = 5
FREE_SIZE = 0x8000
VIDEO_SIZE = 4096
AUDIO_SIZE = 2048

# A drive that turns by 37 degrees every two minutes, about 50 km/h.
TRACK = []
lat, lon = 55.70, 37.50
for n in range(int(sys.argv[2])):
    heading = (n // 120) * 37 % 360
    TRACK.append((lat, lon, heading))
    lat += 0.000125 * math.cos(math.radians(heading))
    lon += 0.000220 * math.sin(math.radians(heading))

def fix(n):
    lat, lon, heading = TRACK[n]
    course = heading if heading <= 180 else heading - 360  # stored as -180..180
    t = 10 * 3600 + n
    return dict(seq=n + 1, hour=t // 3600 % 24, minute=t // 60 % 60, second=t % 60,
                lat=round(lat * 1e7), lon=round(lon * 1e7), speed=1400 + n % 300,
                course=course * 100, year=2024, month=5, day=1)

def block(f, key1, key2):
    b = bytearray(52)
    b[0] = 1
    struct.pack_into("<i", b, 8, f["seq"])
    b[12] = 1
    b[13], b[14], b[15] = f["hour"], f["minute"], f["second"]
    struct.pack_into("<i", b, 16, f["lat"])
    b[20] = key1
    b[21:24] = b"ATC"
    struct.pack_into("<i", b, 24, f["lon"])
    b[28] = key2
    b[29:32] = b"001"
    struct.pack_into("<i", b, 32, f["speed"])
    struct.pack_into("<h", b, 36, f["course"])
    struct.pack_into("<i", b, 40, 150000)
    struct.pack_into("<H", b, 44, f["year"])
    b[46], b[47] = f["month"], f["day"]
    for i in list(range(0, 20)) + list(range(24, 28)):
        b[i] ^= key1
    for i in range(32, 52):
        b[i] ^= key2
    return bytes(b)

def free_atom(i):
    ring = {}
    for n in range(max(0, i - RING + 1), i + 1):
        ring[n % RING] = block(fix(n), (0x35 + n) & 0xFF, (0x5A + 3 * n) & 0xFF)
    body = b"20130318.01".ljust(32, b"\0")
    body += b"".join(ring[s] for s in range(min(i + 1, RING)))
    body += bytes([0xC0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0])  # X 1 g, Z 0, Y -0.5 g
    # The recorders give the length of their whole record buffer, not of what is used in it.
    head = struct.pack(">I", FREE_SIZE) + b"free" + b"GPS " + struct.pack("<I", FREE_SIZE - 16)
    return (head + body).ljust(FREE_SIZE, b"\0")

def main():
    path, seconds = sys.argv[1], int(sys.argv[2])
    ftyp = atom(b"ftyp", b"qt  " + struct.pack(">I", 0) + b"qt  ")
    chunk = VIDEO_SIZE + AUDIO_SIZE + FREE_SIZE
    start = len(ftyp) + 8
    video_offsets = [start + i * chunk for i in range(seconds)]
    audio_offsets = [o + VIDEO_SIZE for o in video_offsets]
    avcc = bytes.fromhex("0164001FFFE100046764001F01000268EE")
    video_entry = atom(b"avc1", bytes(6) + struct.pack(">H", 1) + bytes(16) +
                       struct.pack(">HH", 640, 480) + bytes(50) + atom(b"avcC", avcc))
    audio_entry = atom(b"mp4a", bytes(6) + struct.pack(">H", 1) + bytes(8) +
                       struct.pack(">HH", 1, 16) + bytes(4) + struct.pack(">I", 8000 << 16))

    def trak(track_id, width, height, scale, handler, entry, size, offsets):
        tkhd = full(b"tkhd", 0, struct.pack(">IIIII", 0, 0, track_id, 0, seconds * 1000) + bytes(52) +
                    struct.pack(">II", width << 16, height << 16))
        mdhd = full(b"mdhd", 0, struct.pack(">IIIIHH", 0, 0, scale, seconds * scale, 0x55C4, 0))
        hdlr = full(b"hdlr", 0, b"mhlr" + handler + bytes(12) + b"Handler")
        stco = full(b"stco", 0, struct.pack(">I", len(offsets)) + struct.pack(f">{len(offsets)}I", *offsets))
        stbl = (full(b"stsd", 0, struct.pack(">I", 1) + entry) +
                full(b"stts", 0, struct.pack(">III", 1, seconds, scale)) +
                full(b"stsc", 0, struct.pack(">IIII", 1, 1, 1, 1)) +
                full(b"stsz", 0, struct.pack(">II", size, seconds)) + stco)
        return atom(b"trak", tkhd + atom(b"mdia", mdhd + hdlr + atom(b"minf", atom(b"stbl", stbl))))

    moov = atom(b"moov", full(b"mvhd", 0, struct.pack(">IIII", 0, 0, 1000, seconds * 1000) + bytes(80)) +
                trak(1, 640, 480, 1000, b"vide", video_entry, VIDEO_SIZE, video_offsets) +
                trak(2, 0, 0, 8000, b"soun", audio_entry, AUDIO_SIZE, audio_offsets))
    video = bytes([0, 0, 0, 2, 9, 0x10]).ljust(VIDEO_SIZE, b"\x55")
    audio = bytes(AUDIO_SIZE)
    with open(path, "wb") as out:
        out.write(ftyp)
        out.write(struct.pack(">I", 8 + seconds * chunk) + b"mdat")
        for i in range(seconds):
            out.write(video)
            out.write(audio)
            out.write(free_atom(i))
        out.write(moov)

main()
PY
  mv "$movie.part" "$movie"
fi
echo "recording: $(stat -c %s "$movie") bytes, $seconds one-second chunks"

# What we time for korvant: the GPX export when the CLI has it, else loading the track alone.
# Both sides write to standard output redirected into a file: `-o` would add the flush to disk
# that a finished export gets, which exiftool's redirected output does not.
ours_what="korvant telemetry --to gpx"
ours_cmd=("$korvant" telemetry --to gpx "$movie")
if ! "$korvant" help 2>&1 | grep -q -- "telemetry FILE --to"; then
  ours_what="korvant telemetry (load only; no --to option in this build)"
  ours_cmd=("$korvant" telemetry "$movie")
fi
# exiftool's own GPX print format, written inline: one trkpt per embedded fix.
fmt="$out/gpx.fmt"
cat >"$fmt" <<'FMT'
#[HEAD]<?xml version="1.0" encoding="utf-8"?>
#[HEAD]<gpx version="1.0" creator="ExifTool $ExifToolVersion" xmlns="http://www.topografix.com/GPX/1/0">
#[HEAD]<trk><trkseg>
#[IF]  $gpslatitude $gpslongitude
#[BODY]<trkpt lat="$gpslatitude#" lon="$gpslongitude#"><time>${gpsdatetime#}</time><course>$gpstrack#</course><speed>$gpsspeed#</speed></trkpt>
#[TAIL]</trkseg></trk></gpx>
FMT
their_cmd=(exiftool -ee -n -p "$fmt" "$movie")

ours_runs=(); their_runs=()
for _ in $(seq "$runs"); do
  ours_runs+=("$(run_with_peak "$out/ours.gpx" "${ours_cmd[@]}")")
  their_runs+=("$(run_with_peak "$out/theirs.gpx" "${their_cmd[@]}")")
done
k=$(printf '%s\n' "${ours_runs[@]}" | cut -d' ' -f1 | median)
e=$(printf '%s\n' "${their_runs[@]}" | cut -d' ' -f1 | median)
km=$(printf '%s\n' "${ours_runs[@]}" | cut -d' ' -f2 | median)
em=$(printf '%s\n' "${their_runs[@]}" | cut -d' ' -f2 | median)
echo "$ours_what; fixes: exiftool $(grep -c '<trkpt' "$out/theirs.gpx" || true), korvant $(grep -c '<trkpt' "$out/ours.gpx" || true)"
faster=$(ratio "$e" "$k" %.4f)
race="hidden records of $((seconds / 60)) min to GPX"
bench_row "$race" "$(printf '%.3f s' "$k")" "$(printf 'exiftool -ee %.3f s' "$e")" "$(faster_text "$e" "$k")" ">= 30x" \
  "$(at_least "$faster" 30)"
bench_row "$race: peak memory" "$(ratio "$km" 1024) MB" "exiftool $(ratio "$em" 1024) MB" \
  "$(ratio "$km" "$em" %.2f)x of it" "< 30 MB" "$(below "$km" $((30 * 1024)))"
