#!/bin/sh
# Runs one console script against the whole program in a fresh home:
#   run-script.sh LARKWAVE_BINARY BUNDLE_DIR SCRIPT.lw [OUTPUT_DIR]
# The program starts headless on a virtual clock (2026-12-15 06:59:00 in Europe/Berlin) unless
# the script's first line is a comment "#args: ..." giving other options (they replace the
# clock and zone defaults, and are added after --home, --bundle and --headless). It runs in
# OUTPUT_DIR (made when missing; a temporary folder when not given), so what the script writes
# to relative paths, such as screenshots, lands there. Exits with the program's status:
# non-zero when a script command failed.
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
trap 'rm -rf "$home"' EXIT INT TERM
output=${4:-$home/output}
mkdir -p "$output" "$home/sandbox" || exit 2
output=$(absolute "$output")

set -- --clock virtual=2026-12-15T06:59:00 --tz Europe/Berlin
first=$(head -n 1 "$script")
case "$first" in
  "#args:"*)
    # The options are split at white space, as a shell would, without running anything.
    set -f
    # shellcheck disable=SC2086
    set -- ${first#\#args:}
    set +f
    ;;
esac

# The cloud container lies in the fresh home too, not in the user's data folder; the desktop's
# sound server is left alone unless the caller picks an output, and the machine's buses are
# none of a script's business: it sees none, and its power supplies are none (a machine on mains).
mkdir -p "$home/power_supply" || exit 2
(cd "$output" && LARKWAVE_AUDIO="${LARKWAVE_AUDIO-null}" LARKWAVE_SETTING_CloudContainerFolder="$home/cloud" \
  LARKWAVE_SETTING_PowerSupplyFolder="$home/power_supply" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/no-bus" \
  "$binary" --home "$home/sandbox" --bundle "$bundle" --headless "$@" --script "$script")
status=$?
if [ "$status" -ne 0 ]; then
  echo "$0: $(basename "$script") ended with status $status" >&2
fi
exit "$status"
