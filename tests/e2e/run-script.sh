#!/bin/sh
# Runs one console script against the whole program in a fresh home:
#   run-script.sh LARKWAVE_BINARY BUNDLE_DIR SCRIPT.lw [OUTPUT_DIR]
# The script's header, its leading comment lines, may say how it runs:
#   #args: ...         other options for the program: they replace the defaults, a virtual clock
#                      at 2026-12-15 06:59:00 in Europe/Berlin, and are added after --home,
#                      --bundle and --headless
#   #sound-server: N   the program plays through a sound server of the script's own with N
#                      outputs, "Output 1" (the default) to "Output N" (PulseAudio, started here
#                      with no configuration of the system's or the user's, ended with the
#                      script); otherwise it has the null output device
# The program runs headless in OUTPUT_DIR (made when missing; a temporary folder when not given),
# so what the script writes to relative paths, such as screenshots, lands there. Exits with the
# program's status: non-zero when a script command failed.
set -u
if [ "$#" -ne 3 ] && [ "$#" -ne 4 ]; then
  echo "usage: $0 LARKWAVE_BINARY BUNDLE_DIR SCRIPT.lw [OUTPUT_DIR]" >&2
  exit 2
fi
absolute() {
  case "$1" in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s/%s\n' "$(pwd)" "$1" ;;
  esac
}
binary=$(absolute "$1")
bundle=$(absolute "$2")
script=$(absolute "$3")
if [ ! -x "$binary" ]; then
  echo "$0: no program at $binary" >&2
  exit 2
fi
if [ ! -r "$script" ]; then
  echo "$0: cannot read $script" >&2
  exit 2
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/larkwave-e2e.XXXXXX") || exit 2
program="" server=""
# shellcheck disable=SC2317 # the traps run it
cleanup() {
  if [ -n "$program" ]; then
    kill "$program" 2>/dev/null
    wait "$program" 2>/dev/null
  fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
output=${4:-$home/output}
mkdir -p "$output" "$home/sandbox" "$home/runtime" || exit 2
# The user's configuration and runtime folders lie in the fresh home too: the units for the user's
# service manager and the hand-over socket go with it.
chmod 700 "$home/runtime"
export XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime"
output=$(absolute "$output")

header=$(sed -n '/^#/!q;p' "$script")
set -- --clock virtual=2026-12-15T06:59:00 --tz Europe/Berlin
args=$(printf '%s\n' "$header" | sed -n 's/^#args://p' | head -n 1)
if [ -n "$args" ]; then
  # The options are split at white space, as a shell would, without running anything.
  set -f
  # shellcheck disable=SC2086
  set -- $args
  set +f
fi
outputs=$(printf '%s\n' "$header" | sed -n 's/^#sound-server:[[:space:]]*//p' | head -n 1)

# The script's own sound server: its folders (runtime, home, state) lie in the fresh home, an
# empty file stands for every configuration file it or a client would read, and it listens on a
# socket in its runtime folder only. It is ended with the script, and killed should the script
# die without its traps.
audio="${LARKWAVE_AUDIO-null}"
if [ -n "$outputs" ]; then
  case "$outputs" in
    *[!0-9]* | 0*)
      echo "$0: $(basename "$script"): \"#sound-server:\" takes a number of outputs, not \"$outputs\"" >&2
      exit 2
      ;;
  esac
  for tool in pulseaudio pactl setpriv; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$0: $(basename "$script") plays through a sound server of its own, and $tool is missing (scripts/install-deps installs it)" >&2
      exit 1
    fi
  done
  sound="$home/sound"
  mkdir -p "$sound/home" "$sound/run" "$sound/state" || exit 2
  chmod 700 "$sound/run"
  : > "$sound/none.conf"
  i=1
  while [ "$i" -le "$outputs" ]; do
    echo "load-module module-null-sink sink_name=larkwave_e2e_$i sink_properties=\"device.description='Output $i'\""
    i=$((i + 1))
  done > "$sound/server.pa"
  echo "set-default-sink larkwave_e2e_1" >> "$sound/server.pa"
  echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$sound/run/native" >> "$sound/server.pa"
  env -i PATH="$PATH" HOME="$sound/home" XDG_RUNTIME_DIR="$sound/run" XDG_CONFIG_HOME="$sound/home" \
    PULSE_RUNTIME_PATH="$sound/run" PULSE_STATE_PATH="$sound/state" \
    PULSE_CONFIG="$sound/none.conf" PULSE_CLIENTCONFIG="$sound/none.conf" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/no-bus" \
    setpriv --pdeathsig KILL pulseaudio --system=no --daemonize=no -n --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=no --realtime=no --high-priority=no --disable-shm=yes --log-target=stderr \
    -F "$sound/server.pa" < /dev/null > "$sound/server.log" 2>&1 &
  server=$!
  export PULSE_SERVER="unix:$sound/run/native" PULSE_CLIENTCONFIG="$sound/none.conf"
  # It answers once its outputs are made and its socket listens (15 s at most).
  tries=0
  until pactl info >/dev/null 2>&1; do
    tries=$((tries + 1))
    if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 150 ]; then
      echo "$0: the sound server did not start: $(grep '^E:' "$sound/server.log" | head -n 3)" >&2
      exit 1
    fi
    sleep 0.1
  done
  made=$(pactl list short sinks | grep -c 'larkwave_e2e_')
  if [ "$made" -ne "$outputs" ]; then
    echo "$0: the sound server made $made of $outputs outputs: $(grep '^E:' "$sound/server.log" | head -n 3)" >&2
    exit 1
  fi
  # The desktop's output, which is this server; nothing else stands in should it fail.
  audio="" SDL_AUDIODRIVER=dummy
  export SDL_AUDIODRIVER
fi

# The cloud container lies in the fresh home too, not in the user's data folder; the desktop's
# sound server is left alone unless the caller picks an output (the program has the null device,
# or the script's own server), and the machine's buses are none of a script's business: it sees
# none, and its power supplies are none (a machine on mains).
mkdir -p "$home/power_supply" || exit 2
# It runs while the script waits, so that the script, stopped, stops it too.
cd "$output" || exit 2
env LARKWAVE_AUDIO="$audio" LARKWAVE_IIO_DEVICES="$home/iio" LARKWAVE_SETTING_CloudContainerFolder="$home/cloud" \
  LARKWAVE_SETTING_PowerSupplyFolder="$home/power_supply" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/no-bus" \
  "$binary" --home "$home/sandbox" --bundle "$bundle" --headless "$@" --script "$script" &
program=$!
wait "$program"
status=$?
program=""
if [ "$status" -ne 0 ]; then
  echo "$0: $(basename "$script") ended with status $status" >&2
fi
exit "$status"
