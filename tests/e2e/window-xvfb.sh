#!/bin/sh
# The program in a real window under a virtual X server: the window opens and the clock ticks.
#   window-xvfb.sh LARKWAVE_BINARY BUNDLE_DIR
set -u
binary=$1
bundle=$2
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "window-xvfb: xvfb-run is missing (scripts/install-deps installs it)" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/larkwave-window.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
cat > "$work/script.lw" <<SCRIPT

screenshot $work/a.png
advance 3
screenshot $work/b.png
log 40
SCRIPT
xvfb-run -a -s "-screen 0 800x1000x24 -noreset" "$binary" --home "$work/home" --bundle "$bundle" \
  --clock virtual=2026-12-15T06:59:00 --tz Europe/Berlin --script "$work/script.lw" > "$work/out.txt" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  cat "$work/out.txt" >&2
  exit 1
fi
if grep -q "^host: no window could be opened\|^host: no display\|^host: cannot" "$work/out.txt"; then
  echo "window-xvfb: no window opened" >&2
  cat "$work/out.txt" >&2
  exit 1
fi
if cmp -s "$work/a.png" "$work/b.png"; then
  echo "window-xvfb: the screen did not change in 3 s" >&2
  exit 1
fi
echo "window-xvfb: window opened and the clock ticked"
