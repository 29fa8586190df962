#!/bin/sh
# By hand, never in CI: how long a start takes to put the timers of N every-day alarms in place on
# a real user service manager (systemd --user), with the manager's own CPU beside the program's.
#
# For each count a home is made (its alarms added from the console while no manager answers),
# then a fresh `systemd --user` is started inside its own pid, mount and cgroup namespaces, with
# private HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR (systemctl reaches it by its
# private socket there: the machine's own manager and bus are never asked), and the program
# starts on the home. Printed per count: the seconds from the program's exec to its log line
# saying the timers are in place (or what it said instead), the timers the manager runs then,
# the CPU seconds of the manager and of the program over that start, and the same for a second
# start on the same home (whose units are right), for a start killed halfway (the units and
# links gone before it) and for the start after that one. Everything runs under one temporary folder,
# which goes at the end with every process in the namespaces.
#
#   bench/real-manager-timers.sh LARKWAVE_BINARY BUNDLE_DIR [COUNT...]   (default 5 500 1000 2000)
# Run as a user that may make namespaces (root, or with unprivileged user namespaces).
set -u
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
bundle=$(cd "$2" && pwd)
shift 2
counts=${*:-5 500 1000 2000}
. "$(dirname "$0")/real-manager-kit.sh"
real_manager_begin real-manager-timers

# Clock ticks a second, for the CPU columns.
hz=$(getconf CLK_TCK)
cpu_of() { # PID: its user and system CPU seconds so far (its children's that ended included)
  awk -v hz="$hz" '{ sub(/^.*\) /, ""); printf "%.2f\n", ($12 + $13 + $14 + $15) / hz }' "/proc/$1/stat" 2>/dev/null ||
    echo 0
}

# The part run inside the namespaces: the manager, then two starts of the program.
cat > "$top/inside.sh" <<'INSIDE'
set -u
run=$1 binary=$2 bundle=$3 count=$4 hz=$5
cpu_of() {
  awk -v hz="$hz" '{ sub(/^.*\) /, ""); printf "%.2f\n", ($12 + $13 + $14 + $15) / hz }' "/proc/$1/stat" 2>/dev/null ||
    echo 0
}
export HOME=$run/user XDG_CONFIG_HOME=$run/user/.config XDG_DATA_HOME=$run/user/.local/share
export XDG_RUNTIME_DIR=$run/runtime DBUS_SESSION_BUS_ADDRESS=unix:path=$run/runtime/bus
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The machine's own user units stay out of the manager's sight (its sound servers and their sockets).
[ -d /etc/systemd/user ] && { mount -t tmpfs none /etc/systemd/user || exit 1; }
. "$REAL_MANAGER_KIT"
real_manager_mounts
"$MANAGER" --user --log-target=null > "$run/manager-out.txt" 2>&1 &
pid=$!
i=0
while [ ! -S "$XDG_RUNTIME_DIR/systemd/private" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
[ -S "$XDG_RUNTIME_DIR/systemd/private" ] || { echo "the manager did not start"; cat "$run/manager-out.txt"; exit 1; }
# A start, a second one on units left right, then (with units and links gone) one killed
# halfway and the start after it.
first_took=1
for start in first again cut after-cut; do
  if [ $start = cut ]; then
    systemctl --user stop 'larkwave-*.timer'
    find "$XDG_CONFIG_HOME/systemd/user" "$XDG_DATA_HOME/systemd/timers" -name '*larkwave-*' -delete 2>/dev/null
    systemctl --user daemon-reload
  fi
  m0=$(cpu_of $pid)
  t0=$(date +%s.%N)
  mkfifo "$run/in-$start"
  LARKWAVE_AUDIO=null LARKWAVE_LOG=1 "$binary" --headless --home "$run/home" --bundle "$bundle" --tz UTC \
    --console < "$run/in-$start" > "$run/out-$start.txt" 2> "$run/err-$start.txt" &
  program=$!
  exec 3> "$run/in-$start"
  said=
  while kill -0 $program 2>/dev/null; do
    said=$(grep -o 'service manager: the units of every notification.*' "$run/err-$start.txt" 2>/dev/null | tail -n 1)
    [ -n "$said" ] && break
    if [ $start = cut ] && [ "$(echo "$(date +%s.%N) - $t0 > $first_took / 2" | bc)" = 1 ]; then
      kill -KILL $program
      said="(killed)"
      break
    fi
    sleep 0.05
  done
  t1=$(date +%s.%N)
  [ $start = first ] && first_took=$(echo "$t1 - $t0" | bc)
  p1=$(cpu_of $program)
  m1=$(cpu_of $pid)
  running=$(systemctl --user list-units --type=timer --state=active --plain --no-legend 'larkwave-*' | wc -l)
  echo "quit" >&3 2>/dev/null
  exec 3>&-
  wait $program 2>/dev/null
  printf '%6s %-9s %7.1f s  %5s timers run  manager %6.1f s CPU  program %6.1f s CPU  %s\n' "$count" "$start" \
    "$(echo "$t1 - $t0" | bc)" "$running" "$(echo "$m1 - $m0" | bc)" "$p1" "${said:-(no word on the units)}"
done
kill -KILL $pid  # a throw-away manager: nothing of it needs stopping in order
wait $pid 2>/dev/null
INSIDE

for count in $counts; do
  run="$top/run-$count"
  mkdir -p "$run/user" "$run/bin"
  # The home, made while no manager answers (a stand-in systemctl that fails).
  printf '#!/bin/sh\nexit 1\n' > "$run/bin/systemctl"
  chmod 755 "$run/bin/systemctl"
  {
    echo 'until "CUpdateViewController didCheckUpdate" 300'
    i=0
    while [ $i -lt "$count" ]; do
      printf 'alarm add %02d:%02d alarmUID="alarmDB_REAL%05d" alarmRepeat="1,2,3,4,5,6,7"\n' \
        $((1 + i / 60 % 20)) $((i % 60)) $i
      i=$((i + 1))
    done
    echo quit
  } > "$run/make.lw"
  PATH="$run/bin:$PATH" HOME="$run/made-user" XDG_CONFIG_HOME="$run/made-user/.config" \
    XDG_RUNTIME_DIR="$run" LARKWAVE_AUDIO=null "$binary" --headless --home "$run/home" --bundle "$bundle" \
    --tz UTC --console < "$run/make.lw" > /dev/null 2> "$run/make-err.txt" ||
    { echo "real-manager-timers: the home of $count alarms was not made" >&2; tail "$run/make-err.txt" >&2; exit 1; }
  MANAGER=$manager timeout -k 10 900 unshare --kill-child --fork --pid --mount-proc --mount --cgroup \
    sh "$top/inside.sh" "$run" "$binary" "$bundle" "$count" "$hz"
  rm -rf "$run"
done
