#!/bin/sh
# Runs one console script against the whole program in a fresh home:
#   run-script.sh LARKWAVE_BINARY BUNDLE_DIR SCRIPT.lw
# The program starts headless on a virtual clock (2026-12-15 06:59:00 in Europe/Berlin) unless
# the script's first line is a comment "#args: ..." giving other options (they replace the
# clock and zone defaults, and are added after --home, --bundle and --headless). Exits with the
# program's status: non-zero when a script command failed.
set -u
if [ "$#" -ne 3 ]; then
  echo "usage: $0 LARKWAVE_BINARY BUNDLE_DIR SCRIPT.lw" >&2
  exit 2
fi
binary=$1
bundle=$2
script=$3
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

"$binary" --home "$home" --bundle "$bundle" --headless "$@" --script "$script"
status=$?
if [ "$status" -ne 0 ]; then
  echo "$0: $(basename "$script") ended with status $status" >&2
fi
exit "$status"
