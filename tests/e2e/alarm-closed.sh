#!/bin/sh
# An alarm rings with the program closed: it is set from the console, the power button ends the
# program, and the program is then started as the alarm's unit for the user's service manager
# says (its ExecStart line, read from the unit file); the alarm rings on the capture device.
#   alarm-closed.sh LARKWAVE_BINARY BUNDLE_DIR
set -u
binary=$1
bundle=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/larkwave-alarm-closed.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
fail() {
  echo "alarm-closed: $1" >&2
  for f in "$work"/*.txt; do
    echo "--- $(basename "$f"):" >&2
    cat "$f" >&2
  done
  exit 1
}

# A session of its own: configuration and runtime folders, and a stand-in systemctl that answers
# and records each call.
mkdir -p "$work/bin" "$work/config" "$work/runtime" || exit 1
chmod 700 "$work/runtime"
# It takes a moment to clean and start timers, as a busy manager does: the power button's end
# waits for the last ones to be started.
cat > "$work/bin/systemctl" <<'STANDIN'
#!/bin/sh
case "$*" in
  *" clean "* | *" start "*) sleep 0.4 ;;
esac
echo "$*" >> "$STANDIN_LOG"
STANDIN
chmod 755 "$work/bin/systemctl"
export PATH="$work/bin:$PATH" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
export STANDIN_LOG="$work/calls.txt" LARKWAVE_LOG=1
unset DISPLAY WAYLAND_DISPLAY
key=alarmDB_00000000000000000000000000000E2E3:0

# The alarm is set, and the power button's confirmation ends the program.
cat > "$work/set.lw" <<'SCRIPT'
until "CUpdateViewController didCheckUpdate" 300
alarm add 07:00 alarmUID="alarmDB_00000000000000000000000000000E2E3" alarmName="Closed"
advance 1
tap @Button[3]
alert
alert press 1
advance 2
SCRIPT
LARKWAVE_AUDIO=null "$binary" --home "$work/home" --bundle "$bundle" --clock virtual=2026-12-15T06:59:00 \
  --tz Europe/Berlin --console < "$work/set.lw" > "$work/set-out.txt" 2> "$work/set-err.txt"
[ $? -eq 0 ] || fail "the first run did not end with status 0"
grep -q "process: end with status 0" "$work/set-err.txt" || fail "the power button did not end the program"
grep -q "no user service manager" "$work/set-err.txt" && fail "the stand-in service manager was not heard"
grep -q '^message ".*your alarms still ring' "$work/set-out.txt" || fail "the confirmation does not promise the alarms"

units="$work/config/systemd/user"
service=$(ls "$units"/larkwave-*-alarmDB_00000000000000000000000000000E2E3\\x3a0.service 2>/dev/null)
[ -n "$service" ] && [ -f "$service" ] || fail "no unit for the alarm in $units"
timer=${service%.service}.timer
grep -qx "OnCalendar=2026-12-15 07:00:02 Europe/Berlin" "$timer" || fail "the timer does not fire at 07:00:02 Berlin time"
target=$(basename "$timer" | cut -c1-21).target
[ -L "$units/$target.wants/$(basename "$timer")" ] || fail "the timer is not linked into $target"
grep -F -- " start " "$work/calls.txt" | grep -qF -e "$target" -e "$(basename "$timer")" ||
  fail "the timer was not started"

# Started as the unit says: its command line holds only plain words in double quotes, which the
# shell reads the way the service manager does.
line=$(sed -n 's/^ExecStart=//p' "$service")
printf '%s\n' "$line" | grep -q '^[A-Za-z0-9/ "._:=+-]*$' || fail "unexpected characters in: $line"
eval "set -- $line"
[ "$1" = "$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")" ] || fail "the unit starts $1"
# The ring's sound comes a second after its screen, and later on a busy machine: the output is
# asked again each second until it plays (or 300 times), each question once the one before was
# answered. The timer starts it at the firing's moment (a firing made up hours late is told as
# missed, not rung).
mkfifo "$work/ring-in" || exit 1
: > "$work/ring-out.txt"
LARKWAVE_AUDIO=capture "$@" --clock virtual=2026-12-15T07:00:02 --console < "$work/ring-in" \
  > "$work/ring-out.txt" 2> "$work/ring-err.txt" &
ring=$!
trap '[ -n "$ring" ] && kill "$ring" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
# A program that ended early is told by its status below, not by a write that kills this script.
trap '' PIPE
exec 3> "$work/ring-in"
asked=0
while [ $asked -lt 300 ] && ! grep -qx "playing" "$work/ring-out.txt"; do
  printf 'run 1\naudio\n' >&3 2>/dev/null
  asked=$((asked + 1))
  # Every command's answer ends with a line "ok" or "error: ...".
  while [ "$(grep -c -x -e ok -e 'error: .*' "$work/ring-out.txt")" -lt $((asked * 2)) ]; do
    kill -0 $ring 2>/dev/null || break 2
    sleep 0.1
  done
done
printf 'quit\n' >&3 2>/dev/null
exec 3>&-
wait $ring
status=$?
ring=
[ $status -eq 0 ] || fail "the started program did not end with status 0"
grep -q "AlarmManager doShowAlarmOnView $key" "$work/ring-err.txt" || fail "the alarm did not ring"
grep -qx "device: capture" "$work/ring-out.txt" || fail "not on the capture device"
grep -qx "playing" "$work/ring-out.txt" || fail "no sound plays"
echo "alarm-closed: the unit started the program and the alarm rang"
