#!/usr/bin/env bash
# make_sample_card.sh OUTDIR [START]
#
# Makes a small recorder card to try the player on: three consecutive one-minute clips of one
# drive (1280x720 H.264 with B-frames, AAC sound, a clock burnt into the picture) in DCIM/Movie,
# each with the NMEA log the recorder wrote beside it (GPS fixes once a second, G-sensor readings
# ten times a second). Every file's last-write time is the end of its clip, as on a real card, so
# the library joins the clips into one entry and matches the logs by time.
#
# START is the local time the drive begins ("2026-05-14 08:30:00" unless given). The card is made
# in a folder beside OUTDIR and moved into place only when complete; an OUTDIR that holds anything
# but an earlier sample card is left alone.
set -euo pipefail

out=${1:?usage: make_sample_card.sh OUTDIR [START]}
start_text=${2:-2026-05-14 08:30:00}
clips=3
clip_seconds=60
marker=.korvant-sample-card
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf

for tool in ffmpeg perl; do
  command -v "$tool" >/dev/null || { echo "make_sample_card: $tool is needed (scripts/setup installs it)" >&2; exit 1; }
done
[ -r "$font" ] || { echo "make_sample_card: font $font is missing (package fonts-dejavu-core)" >&2; exit 1; }
if [ -e "$out" ] && [ ! -e "$out/$marker" ] && [ -n "$(ls -A "$out" 2>/dev/null)" ]; then
  echo "make_sample_card: $out exists and is not a sample card; not touching it" >&2
  exit 1
fi
start=$(date -d "$start_text" +%s) || { echo "make_sample_card: bad start time '$start_text'" >&2; exit 1; }

out=${out%/}
work="$out.partial.$$"
trap 'rm -rf "$work"' EXIT
movie="$work/DCIM/Movie"
mkdir -p "$movie"

# The clip name a recorder gives the clip starting `offset` seconds into the drive.
clip_name() {
  date -d "@$(( start + $1 ))" "+%Y_%m%d_%H%M%S_$(printf %03d $(( $1 / clip_seconds + 1 )))"
}

# --- The drive: NMEA logs, one per clip -----------------------------------------------------------
# A city drive in one-second steps: off from a parking place eastwards, a right turn, a faster
# avenue, a stop at traffic lights, a left turn and an easy stretch to the end. Speed and heading
# are keyframed; positions follow by dead reckoning, and the G-sensor readings from the changes of
# speed (Y, forward) and heading (X, to the right) with road bumps on Z (1 g at rest).
names=()
for (( i = 0; i < clips; i++ )); do names+=("$(clip_name $(( i * clip_seconds )))"); done
perl -e '
use strict; use warnings; use POSIX qw(strftime floor);
my ($dir, $start, $clipSeconds, @names) = @ARGV;
my @speed = ([0,0],[3,0],[13,45],[25,50],[45,48],[52,18],[58,16],[68,55],[85,60],[98,52],[108,0],
             [128,0],[138,38],[150,46],[165,50],[175,30],[180,26]);           # seconds, km/h
my @heading = ([0,88],[51,88],[58,178],[100,180],[131,180],[140,92],[160,96],[172,70],[180,66]);
sub at { my ($t, @k) = @_;
  for my $n (1 .. $#k) { my ($a, $b) = ($k[$n-1], $k[$n]);
    return $a->[1] + ($b->[1]-$a->[1]) * ($t-$a->[0]) / ($b->[0]-$a->[0]) if $t <= $b->[0]; }
  return $k[-1][1]; }
sub sentence { my $body = shift; my $x = 0; $x ^= ord($_) for split //, $body;
  return sprintf("\$%s*%02X\r\n", $body, $x); }
sub coord { my ($deg, $width) = @_; my $d = floor(abs $deg); my $m = (abs($deg) - $d) * 60;
  return sprintf("%0${width}d%07.4f", $d, $m); }
srand(20260514);
my $pi = 4 * atan2(1, 1);
my ($lat, $lon, $alt) = (55.73590, 37.58740, 151.0);
my $total = $clipSeconds * scalar @names;
my $fh; my $clip = -1;
for my $t (0 .. $total - 1) {
  if (int($t / $clipSeconds) != $clip) {
    close $fh if $fh; $clip = int($t / $clipSeconds);
    open $fh, ">", "$dir/$names[$clip].NMEA" or die "$!";
  }
  my $v = at($t, @speed); my $h = at($t, @heading);
  my @utc = gmtime($start + $t);
  my $time = strftime("%H%M%S.00", @utc); my $date = strftime("%d%m%y", @utc);
  print $fh sentence(sprintf("GPGGA,%s,%s,N,%s,E,1,09,0.9,%.1f,M,14.2,M,,", $time, coord($lat, 2), coord($lon, 3), $alt));
  print $fh sentence(sprintf("GPRMC,%s,A,%s,N,%s,E,%.2f,%.1f,%s,,,A", $time, coord($lat, 2), coord($lon, 3),
                             $v / 1.852, $h, $date));
  for my $s (0 .. 9) {
    my $u = $t + $s / 10;
    my $dv = (at($u + 0.5, @speed) - at($u - 0.5, @speed)) / 3.6;           # m/s per second
    my $dh = (at($u + 0.5, @heading) - at($u - 0.5, @heading)) * $pi / 180; # rad per second
    my $g = 9.81; my $bump = $v > 0 ? 0.05 * $v / 60 : 0.004;
    printf $fh "\$GSENSOR,%d,%d,%d\r\n", 1000 * (at($u, @speed) / 3.6 * $dh / $g + $bump * (rand() - 0.5)),
      1000 * ($dv / $g + $bump * (rand() - 0.5) / 2), 1000 * (1 + $bump * 2 * (rand() - 0.5));
  }
  my $step = ($v + at($t + 1, @speed)) / 2 / 3.6;  # metres in the coming second
  my $course = (($h + at($t + 1, @heading)) / 2) * $pi / 180;
  $lat += $step * cos($course) / 111320;
  $lon += $step * sin($course) / (111320 * cos($lat * $pi / 180));
  $alt += $step * 0.004;
}
close $fh;
' "$movie" "$start" "$clip_seconds" "${names[@]}"

# --- The clips ----------------------------------------------------------------------------------------
# One encoder run for the whole drive, cut into clips at key frames, so that the picture and the
# clock run on across the clips as a recorder's do.
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
clock="drawtext=fontfile=$font:fontsize=30:fontcolor=white:box=1:boxcolor=black@0.55:boxborderw=8"
clock+=":x=24:y=h-th-28:text='%{pts\\:localtime\\:$start\\:%Y/%m/%d %H\\\\\\:%M\\\\\\:%S}'"
label="drawtext=fontfile=$font:fontsize=22:fontcolor=white:box=1:boxcolor=black@0.55:boxborderw=6"
label+=":x=w-tw-24:y=h-th-30:text='KORVANT SAMPLE'"
ff -f lavfi -i "testsrc2=size=1280x720:rate=25,$clock,$label" \
   -f lavfi -i "anoisesrc=color=brown:amplitude=0.08:sample_rate=32000,lowpass=f=300" \
   -t $(( clips * clip_seconds )) -map 0:v -map 1:a \
   -c:v libx264 -preset superfast -bf 2 -x264-params bframes=2:b-adapt=0 \
   -b:v 220k -maxrate 400k -bufsize 800k -g 25 -pix_fmt yuv420p \
   -force_key_frames "expr:gte(t,n_forced*$clip_seconds)" \
   -c:a aac -b:a 32k -ac 1 \
   -f segment -segment_time "$clip_seconds" -segment_format mp4 -reset_timestamps 1 \
   "$movie/clip%d.MP4"

for (( i = 0; i < clips; i++ )); do
  mv "$movie/clip$i.MP4" "$movie/${names[i]}.MP4"
  end=$(( start + (i + 1) * clip_seconds ))
  touch -d "@$end" "$movie/${names[i]}.MP4" "$movie/${names[i]}.NMEA"
done
touch "$work/$marker"

# Into place: the earlier card goes only once the new one is complete.
if [ -e "$out" ]; then
  old="$out.old.$$"
  mv "$out" "$old"
  mv "$work" "$out"
  rm -rf "$old"
else
  mv "$work" "$out"
fi
trap - EXIT
