#!/bin/sh
# By hand, never in CI: how soon a ring started by its timer on a real user service manager
# (systemd --user) is heard, on PulseAudio and on PipeWire (pipewire, wireplumber and
# pipewire-pulse), one after the other.
#
# For each server a fresh `systemd --user` is started inside its own pid, mount and cgroup
# namespaces, as bench/real-manager-timers.sh does (a cgroup made for the run, a /run of its own,
# private HOME, XDG folders and runtime folder, reached by its private socket; /root and
# /usr/local/bin are empty tmpfs there, so that nothing of the machine's home or an installed
# program is reached), beside a private session bus and the sound server with one null sink
# (and on PipeWire a null microphone, as a desktop has). A first run of the program adds RINGS
# alarms, one at each of the next minutes (no ramp: 80 % at once), and quits; each alarm's timer
# then starts the program as the manager does, with the server found in the runtime folder as on
# a desktop. The sink's monitor is read in 10 ms blocks and the services' log lines as they come,
# each stamped on the monotonic clock. Printed per ring: from the service's start (the manager's
# ExecMainStartTimestampMonotonic) to the program's first log line, to "alarmOn" and to its first
# sound on the monitor (a block above -60 dBFS), the level of the second after it and the load;
# each ring is then stopped with `systemctl --user stop`. Everything goes at the end.
#
#   bench/real-manager-ring.sh LARKWAVE_BINARY BUNDLE_DIR [RINGS] [SERVER...]   (default 3, pulseaudio pipewire)
# Run as root (or a user that may make namespaces and mounts in them).
set -u
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
bundle=$(cd "$2" && pwd)
rings=${3:-3}
[ $# -ge 3 ] && shift 3 || shift $#
servers=${*:-pulseaudio pipewire}
. "$(dirname "$0")/real-manager-kit.sh"
real_manager_begin real-manager-ring

# The part run inside the namespaces: the bus, the server, the manager, the rings. Every process
# it starts goes with its pid namespace when it ends.
cat > "$top/inside.sh" <<'INSIDE'
set -u
run=$1 binary=$2 bundle=$3 server=$4 rings=$5
mkdir -p "$run"
mount -t tmpfs none /root || exit 1
[ -d /usr/local/bin ] && { mount -t tmpfs none /usr/local/bin || exit 1; }
# Nor the machine's own user units (its sound servers' sockets would take the private server's).
[ -d /etc/systemd/user ] && { mount -t tmpfs none /etc/systemd/user || exit 1; }
export HOME=$run/user XDG_CONFIG_HOME=$run/user/.config XDG_DATA_HOME=$run/user/.local/share
export XDG_STATE_HOME=$run/user/.local/state XDG_RUNTIME_DIR=$run/runtime
export DBUS_SESSION_BUS_ADDRESS=unix:path=$run/runtime/bus
unset DISPLAY WAYLAND_DISPLAY PULSE_SERVER PIPEWIRE_RUNTIME_DIR
mkdir -p "$XDG_CONFIG_HOME/systemd/user/service.d" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR/pulse" &&
  chmod 700 "$XDG_RUNTIME_DIR" || exit 1
. "$REAL_MANAGER_KIT"
real_manager_mounts
# Every service's output in one file of the run (there is no journal here).
cat > "$XDG_CONFIG_HOME/systemd/user/service.d/50-output.conf" <<EOF
[Service]
StandardOutput=append:$run/services.log
StandardError=inherit
Environment=LARKWAVE_LOG=1
EOF
: > "$run/services.log"
dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" > "$run/bus.log" 2>&1 &
i=0
while [ ! -S "$XDG_RUNTIME_DIR/bus" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
sink=larkwave_ring
if [ "$server" = pipewire ]; then
  # As the tests' PipeWire: no device of the machine's, the sink pipewire-pulse loads, a null
  # microphone; the PulseAudio socket where a desktop has it.
  mkdir -p "$XDG_CONFIG_HOME/wireplumber/main.lua.d" "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d" \
    "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
  printf '%s\n' 'load_module("metadata")' 'default_access.enable()' 'device_defaults.enable()' \
    'stream_defaults.enable()' 'load_script("intended-roles.lua")' 'load_script("suspend-node.lua")' \
    > "$XDG_CONFIG_HOME/wireplumber/main.lua.d/90-enable-all.lua"
  echo 'bluez_monitor.enabled = false' > "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d/50-bluez-config.lua"
  cat > "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/50-microphone.conf" <<EOF
context.objects = [
  { factory = adapter args = { factory.name = support.null-audio-sink node.name = larkwave_ring_microphone
    node.description = Microphone media.class = Audio/Source/Virtual audio.channels = 2 audio.position = "FL,FR" } }
]
EOF
  cat > "$XDG_CONFIG_HOME/pipewire/pipewire-pulse.conf" <<EOF
context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = support/libspa-support }
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-protocol-pulse args = { } }
]
pulse.cmd = [
  { cmd = "load-module" args = "module-null-sink sink_name=$sink sink_properties=device.description=Speakers" flags = [ ] }
]
pulse.properties = { server.address = [ "unix:native" ] }
EOF
  pipewire > "$run/pipewire.log" 2>&1 &
  i=0
  while [ ! -S "$XDG_RUNTIME_DIR/pipewire-0" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  wireplumber > "$run/wireplumber.log" 2>&1 &
  pipewire-pulse > "$run/pipewire-pulse.log" 2>&1 &
else
  cat > "$run/server.pa" <<EOF
load-module module-null-sink sink_name=$sink sink_properties=device.description=Speakers
set-default-sink $sink
load-module module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native
load-module module-suspend-on-idle
EOF
  pulseaudio --system=no --daemonize=no -n --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --realtime=no --high-priority=no --log-target=stderr -F "$run/server.pa" > "$run/pulseaudio.log" 2>&1 &
fi
i=0
until pactl info 2>/dev/null | grep -q "Default Sink: $sink"; do
  pactl set-default-sink $sink 2>/dev/null
  sleep 0.1
  i=$((i + 1))
  [ $i -lt 600 ] || { echo "$server: no sound server"; exit 1; }
done
pactl set-sink-volume $sink 50%

"$MANAGER" --user --log-target=null > "$run/manager-out.txt" 2>&1 &
mpid=$!
i=0
while [ ! -S "$XDG_RUNTIME_DIR/systemd/private" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
[ -S "$XDG_RUNTIME_DIR/systemd/private" ] || { echo "the manager did not start"; cat "$run/manager-out.txt"; exit 1; }

# The monitor in 10 ms blocks, and the services' lines as they come, stamped.
python3 - "$sink" "$run/levels.txt" <<'PY' &
import math, struct, subprocess, sys, time
sink, out = sys.argv[1], sys.argv[2]
p = subprocess.Popen(["parec", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=20",
                      "-d", sink + ".monitor"], stdout=subprocess.PIPE)
block = 441 * 2 * 2
with open(out, "w", buffering=1) as f:
    while True:
        d = p.stdout.read(block)
        if not d:
            break
        t = time.monotonic()
        s = struct.unpack("<%dh" % (len(d) // 2), d)
        r = math.sqrt(sum(x * x for x in s) / len(s)) / 32768
        f.write("%.3f %.1f\n" % (t, 20 * math.log10(r) if r > 0 else -200))
PY
python3 - "$run/services.log" "$run/stamped.txt" <<'PY' &
import sys, time
with open(sys.argv[1]) as f, open(sys.argv[2], "w", buffering=1) as o:
    while True:
        line = f.readline()
        if not line:
            time.sleep(0.005)
            continue
        o.write("%.3f %s" % (time.monotonic(), line))
PY

# The home: an alarm at each of the next minutes; the program quits, so that the timers ring.
now=$(date -u +%s)
first=$(((now + 45) / 60 * 60 + 60))
{
  echo 'until "CUpdateViewController didCheckUpdate" 300'
  i=0
  while [ $i -lt "$rings" ]; do
    echo "alarm add $(date -u -d @$((first + 60 * i)) +%H:%M) alarmVolumeCount=0"
    i=$((i + 1))
  done
  echo 'advance 1'
  echo quit
} > "$run/make.lw"
LARKWAVE_LOG=1 "$binary" --home "$run/home" --bundle "$bundle" --tz UTC --console < "$run/make.lw" \
  > "$run/make-out.txt" 2> "$run/make-err.txt"
echo "$server ($(pactl info | sed -n 's/^Server Name: //p')): $(systemctl --user list-units --type=timer \
  --plain --no-legend 'larkwave-*' | wc -l) timers, the units start $(sed -n 's/^ExecStart="\([^"]*\)".*/\1/p' \
  "$XDG_CONFIG_HOME"/systemd/user/larkwave-*.service | head -n 1)"
i=0
while [ $i -lt "$rings" ]; do
  at=$((first + 60 * i))
  svc=
  while [ -z "$svc" ] && [ "$(date -u +%s)" -lt $((at + 60)) ]; do
    svc=$(systemctl --user list-units --type=service --state=active --plain --no-legend 'larkwave-*' |
      awk '/alarmDB/ {print $1; exit}')
    [ -z "$svc" ] && sleep 0.2
  done
  if [ -z "$svc" ]; then
    echo "  ring $i: no service started within its minute"
    i=$((i + 1))
    continue
  fi
  start=$(systemctl --user show -p ExecMainStartTimestampMonotonic --value "$svc")
  heard=
  k=0
  while [ -z "$heard" ] && [ $k -lt 400 ]; do
    heard=$(awk -v s="$start" 'BEGIN {s /= 1e6} $1 > s && $2 > -60 {printf "%.2f", $1 - s; exit}' "$run/levels.txt")
    [ -z "$heard" ] && sleep 0.1
    k=$((k + 1))
  done
  sleep 2
  level=$(awk -v s="$start" -v h="${heard:-0}" 'BEGIN {s /= 1e6}
    $1 > s + h + 0.2 && $1 < s + h + 1.2 {t += 10 ^ ($2 / 10); n++} END {if (n) printf "%.1f", 10 * log(t / n) / log(10)}' \
    "$run/levels.txt")
  marks=$(awk -v s="$start" 'BEGIN {s /= 1e6}
    $1 > s - 0.05 && /host: home / && !h {h = $1 - s} $1 > s - 0.05 && /alarmOn/ && !a {a = $1 - s}
    END {printf "first line %.2f s, alarmOn %.2f s", h, a}' "$run/stamped.txt")
  echo "  ring $i ($(date -u -d @$at +%H:%M)): after the service's start: $marks, first sound ${heard:-(none in 40 s)}${heard:+ s} (${level:-?} dBFS the second after); load $(cut -d' ' -f1-3 /proc/loadavg)"
  systemctl --user stop "$svc" 2>/dev/null
  i=$((i + 1))
done
grep -h "fallback\|silent for\|plays nowhere\|next output" "$run/services.log" | sed 's/^/  log: /' | head -n 10
kill -KILL $mpid # a throw-away manager: nothing of it needs stopping in order
wait $mpid 2>/dev/null
exit 0
INSIDE

for server in $servers; do
  MANAGER=$manager timeout -k 10 900 unshare --kill-child --fork --pid --mount-proc --mount --cgroup \
    sh "$top/inside.sh" "$top/run-$server" "$binary" "$bundle" "$server" "$rings"
  rm -rf "$top/run-$server"
done
