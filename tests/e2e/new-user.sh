#!/bin/sh
# What a new user sees on standard error on a machine without a display, a sound card or a user
# service manager: one line for each, and none of the audio library's noise (the sound card is one
# that cannot exist; the session's runtime folder is an empty one, where no manager answers).
#   new-user.sh LARKWAVE_BINARY BUNDLE_DIR
set -u
binary=$1
bundle=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/larkwave-new-user.XXXXXX") || exit 1
pid=
# Whatever happens, the program started here does not outlive the test.
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
unset DBUS_SESSION_BUS_ADDRESS
fail() {
  echo "new-user: $1" >&2
  echo "--- standard error:" >&2
  cat "$work/err.txt" >&2
  exit 1
}
nocard() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u LARKWAVE_AUDIO PULSE_SERVER="unix:$work/no-sound-server" SDL_AUDIODRIVER=alsa \
    AUDIODEV=hw:57 "$@"
}

# As `make run` starts it: it runs until it is ended. It is started without a function or a
# subshell in between, so that the process id is the program's own (env replaces itself by it).
# The files are there before the loop below reads them: a background command's redirections are
# made in its own process, which may not have run yet.
: > "$work/out.txt"
: > "$work/err.txt"
env -u DISPLAY -u WAYLAND_DISPLAY -u LARKWAVE_AUDIO SDL_AUDIODRIVER=alsa AUDIODEV=hw:57 \
  "$binary" --home "$work/home" --bundle "$bundle" > "$work/out.txt" 2> "$work/err.txt" &
pid=$!
# The lines come at start-up; a busy machine is given up to 20 s for them.
tries=0
while [ "$(wc -l < "$work/err.txt")" -lt 3 ] && [ "$tries" -lt 200 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
# Then until it listens for later starts (its launch has ended, the run loop turns): any noise of
# the start-up would be out by then.
tries=0
while ! ls "$work/runtime"/larkwave-*.sock >/dev/null 2>&1 && [ "$tries" -lt 200 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
ls "$work/runtime"/larkwave-*.sock >/dev/null 2>&1 || fail "it never listened for later starts"
kill -TERM "$pid"
# It ends on its own within a few seconds; one that does not is a failure.
tries=0
while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
kill -0 "$pid" 2>/dev/null && fail "it did not end on SIGTERM"
wait "$pid"
pid=
[ -s "$work/out.txt" ] && fail "it wrote to standard output"
[ "$(wc -l < "$work/err.txt")" -eq 3 ] || fail "three lines expected"
grep -q '^larkwave: no audio output: alarms cannot be heard (tried .*sound server.*ALSA.*)$' "$work/err.txt" ||
  fail "no line about the audio output"
grep -q '^larkwave: no display: running headless and silent; use --console' "$work/err.txt" ||
  fail "no line about the display"
grep -q '^larkwave: no user service manager (systemctl --user): alarms ring only while Larkwave runs$' "$work/err.txt" ||
  fail "no line about the user service manager"

# Driven from the console, the display's line goes.
printf 'quit\n' | nocard "$binary" --home "$work/home" --bundle "$bundle" --console > "$work/out.txt" 2> "$work/err.txt"
[ "$(wc -l < "$work/err.txt")" -eq 2 ] || fail "two lines expected with --console"
grep -q '^larkwave: no audio output' "$work/err.txt" || fail "no line about the audio output with --console"
echo "new-user: one line each for the display, the audio output and the user service manager"
