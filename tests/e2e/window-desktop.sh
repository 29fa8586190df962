#!/bin/sh
# The program's window on a 1024 x 768 display as a person uses it, under a virtual X server
# with xdotool: it opens whole on the screen; made 480 x 720, a click on the settings button opens
# the settings; made wide, the landscape clock shows, upright in the wide window; Ctrl+R swaps the
# window's sides and the clock stands upright again.
#   window-desktop.sh LARKWAVE_BINARY BUNDLE_DIR
set -u
binary=$1
bundle=$2
for tool in xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "window-desktop: $tool is missing (scripts/install-deps installs it)" >&2
    exit 1
  fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/larkwave-desktop.XXXXXX") || exit 1
# The program's units for the user's service manager and its sockets go here, not to the user's.
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
trap 'rm -rf "$work"' EXIT INT TERM
cat > "$work/drive.sh" <<'DRIVE'
set -u
work=$1 binary=$2 bundle=$3
fail() {
  echo "window-desktop: $*" >&2
  echo "--- program output" >&2
  cat "$work/out.txt" >&2
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  exit 1
}
mkfifo "$work/in"
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-bus" \
  LARKWAVE_AUDIO=null "$binary" --home "$work/home" --bundle "$bundle" \
  --clock virtual=2026-12-15T06:59:00 --tz Europe/Berlin --console < "$work/in" > "$work/out.txt" 2>&1 &
pid=$!
exec 3> "$work/in"
asked=0
# A console command; waits until its answer has come ("ok" or an error line after it).
say() {
  asked=$((asked + 1))
  printf '%s\n' "$1" >&3
  n=0
  while [ "$(grep -c '^ok$\|^error' "$work/out.txt")" -lt "$asked" ]; do
    n=$((n + 1))
    [ "$n" -gt 200 ] && fail "no answer to $1"
    sleep 0.05
  done
}
# Asks the console again and again until its answer holds the text.
waitfor() {
  n=0
  while :; do
    say "$1"
    tail -n 20 "$work/out.txt" | grep -q "$2" && return 0
    n=$((n + 1))
    [ "$n" -gt 100 ] && fail "\"$1\" never answered \"$2\""
    # The clock moves on meanwhile (the first run unpacks its data, animations end).
    say "advance 0.2"
    sleep 0.05
  done
}
waitfor nav "NavigationController: MainViewController"
id=$(xdotool search --sync --onlyvisible --name Larkwave | head -n 1)
[ -n "$id" ] || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$id")"
if [ "$X" -lt 0 ] || [ "$Y" -lt 0 ] || [ $((X + WIDTH)) -gt 1024 ] || [ $((Y + HEIGHT)) -gt 768 ] || [ "$HEIGHT" -lt 600 ]; then
  fail "the window is not whole on the screen: ${WIDTH}x${HEIGHT} at $X,$Y"
fi
echo "window-desktop: opens ${WIDTH}x${HEIGHT} at $X,$Y"
# 480 x 720 shows the screen at 1.5 times: the settings button (266, 8; 44 x 44) is at 432, 45.
xdotool windowsize "$id" 480 720
waitfor window "window 480x720, upright"
xdotool mousemove --window "$id" 432 45 click 1
waitfor nav "presented by MainViewController"
say 'tap "Done"'
waitfor nav "NavigationController: MainViewController$"
# Wide: the landscape clock, upright in the wide window.
xdotool windowsize "$id" 720 480
waitfor window "window 720x480, wide"
waitfor nav "MainLandscapeViewController"
say "window capture $work/wide.png"
size=$(od -An -tu1 -j16 -N8 "$work/wide.png" | tr -s ' ')
[ "$size" = " 0 0 2 208 0 0 1 224" ] || fail "the wide picture is not 720 x 480: $size"
# Ctrl+R: the sides swap and the main clock stands upright again.
xdotool windowfocus --sync "$id" key --window "$id" ctrl+r
waitfor window "window 480x720, upright"
waitfor nav "NavigationController: MainViewController$"
say quit
wait "$pid"
echo "window-desktop: resized, clicked, turned sideways and back"
DRIVE
xvfb-run -a -s "-screen 0 1024x768x24 -noreset" sh "$work/drive.sh" "$work" "$binary" "$bundle"
