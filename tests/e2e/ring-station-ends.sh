#!/bin/sh
# A radio alarm whose station ends in the middle of the ring: sampled each second with `run 1`
# and `audio`, the ring is never silent for 3 s or more, from the volume ramp's first step to the
# stop, and both the station and "A_08" are heard. The ring starts at a volume of 0; the ramp starts
# half a second after the station's first sound and takes its first step a second later, and the
# station may take up to the silence guard's limit to give that sound, longer on a busy machine.
# Nothing is heard at a volume of 0, so the samples before the first step tell nothing; once up,
# the volume stays up through every change of sound. The station is the ffmpeg tool serving 6 s
# of a 660 Hz tone over HTTP in real time, then hanging up.
#   ring-station-ends.sh LARKWAVE_BINARY BUNDLE_DIR
set -u
binary=$1
bundle=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/larkwave-ring-ends.XXXXXX") || exit 1
# The program's units for the user's service manager and its sockets go here, not to the user's.
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
station=""
cleanup() {
  [ -n "$station" ] && kill "$station" 2>/dev/null && wait "$station" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() {
  echo "ring-station-ends: $1" >&2
  [ -f "$work/out.txt" ] && { echo "--- the program's answers:" >&2; cat "$work/out.txt" >&2; }
  exit 1
}

# A free port on loopback, then the station on it (waiting for its one listener).
port=$(node -e "const s=require('net').createServer();s.listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})") ||
  fail "no free port"
ffmpeg -hide_banner -loglevel error -nostdin -re -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=6" \
  -c:a libmp3lame -b:a 128k -content_type audio/mpeg -f mp3 -listen 1 "http://127.0.0.1:$port/live" \
  > "$work/station.txt" 2>&1 &
station=$!
# Up once the kernel lists its socket as listening (state 0A) on the port; a connection to try it
# would be its one listener. A busy machine is given up to 30 s.
listening() {
  awk -v port="$(printf '%04X' "$port")" 'NR > 1 && $2 == "0100007F:" port && $4 == "0A" { found = 1 }
       END { exit !found }' /proc/net/tcp
}
tries=0
until listening; do
  kill -0 "$station" 2>/dev/null || fail "the station did not start: $(cat "$work/station.txt")"
  [ "$tries" -lt 300 ] || fail "the station does not listen"
  sleep 0.1
  tries=$((tries + 1))
done

# The alarm rings at 07:00:00 and its sound starts a second later; the station ends about 6 s
# into the ring. 16 samples of a second each, then the stop.
{
  echo "#args: --clock virtual=2026-12-15T06:59:50 --tz Europe/Berlin"
  echo "setting wifiOnly false"
  echo "alarm add 07:00 alarmSoundMode=\"radioMode\" alarmSoundName=\"http://127.0.0.1:$port/live\" alarmVolumeCount=2"
  echo "advance 11"
  i=0
  while [ "$i" -lt 16 ]; do
    echo "run 1"
    echo "audio"
    i=$((i + 1))
  done
  echo 'tap "Stop"'
  echo "advance 1"
  echo "run 1"
  echo "audio"
} > "$work/ring.lw"
"$here/run-script.sh" "$binary" "$bundle" "$work/ring.lw" "$work/output" > "$work/out.txt" 2> "$work/err.txt" ||
  fail "the script failed: $(cat "$work/err.txt")"

# Each `audio` answer as one line: playing or silent, the volume, the sources.
awk '/^(playing|silent)$/ { state = $0; next }
     /^sources: / { sources = substr($0, 10); next }
     /^volume: / { print state, $2 + 0, sources }' "$work/out.txt" > "$work/samples.txt"
[ "$(wc -l < "$work/samples.txt")" -eq 17 ] || fail "17 samples expected"
head -n 16 "$work/samples.txt" > "$work/ring.txt"
# From the ramp's first step on: the longest run of silent samples, and any sample at 0 again.
verdict=$(awk '$2 > 0 { up = 1 }
     !up { next }
     $2 == 0 { fell = 1 }
     $1 == "silent" { run++; if (run > max) max = run; next }
     { run = 0 }
     END { print (up ? "" : "never ") (fell ? "fell " : "") max + 0 }' "$work/ring.txt")
case "$verdict" in
  never*) fail "the volume never rose from 0" ;;
  fell*) fail "the volume fell back to 0 during the ring" ;;
esac
longest=$verdict
[ "$longest" -lt 3 ] || fail "silent for $longest samples in a row"
grep -q '^playing .*AudioQueue' "$work/ring.txt" || fail "the station was never heard"
grep -q '^playing .*A_08' "$work/ring.txt" || fail "the fallback sound was never heard"
[ "$(cut -d' ' -f1 "$work/samples.txt" | tail -n 1)" = silent ] || fail "still sounding after the stop"
echo "ring-station-ends: longest silence $longest of 16 samples; the station and A_08"
