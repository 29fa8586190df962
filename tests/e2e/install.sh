#!/bin/sh
# make install into a staging folder: the program, its bundle, the desktop entry naming the
# installed program and its icon; the installed program finds its bundle.
#   install.sh BUILD_DIR
set -u
build=$1
stage=$(mktemp -d "${TMPDIR:-/tmp}/larkwave-install.XXXXXX") || exit 1
trap 'rm -rf "$stage"' EXIT INT TERM
if ! DESTDIR="$stage/root" cmake --install "$build" --prefix /opt/larkwave > "$stage/install.txt" 2>&1; then
  cat "$stage/install.txt" >&2
  exit 1
fi
prefix=$stage/root/opt/larkwave
for f in bin/larkwave share/larkwave/bundle/Info.plist share/larkwave/bundle/larkwave.png \
  share/icons/hicolor/256x256/apps/larkwave.png share/applications/larkwave.desktop; do
  if [ ! -e "$prefix/$f" ]; then
    echo "install: $f is missing" >&2
    exit 1
  fi
done
if ! grep -qx "Exec=/opt/larkwave/bin/larkwave" "$prefix/share/applications/larkwave.desktop" ||
  ! grep -qx "Icon=larkwave" "$prefix/share/applications/larkwave.desktop"; then
  echo "install: the desktop entry does not name the installed program and its icon" >&2
  cat "$prefix/share/applications/larkwave.desktop" >&2
  exit 1
fi
printf 'quit\n' > "$stage/quit.lw"
DBUS_SESSION_BUS_ADDRESS="unix:path=$stage/no-bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$stage/no-bus" \
  LARKWAVE_AUDIO=null LARKWAVE_LOG=1 "$prefix/bin/larkwave" --home "$stage/home" --headless \
  --script "$stage/quit.lw" > "$stage/run.txt" 2>&1
if ! grep -q "bundle $prefix/bin/../share/larkwave/bundle," "$stage/run.txt" || grep -q "no bundle" "$stage/run.txt"; then
  echo "install: the installed program did not find its bundle" >&2
  cat "$stage/run.txt" >&2
  exit 1
fi
# make uninstall removes what was installed.
if ! make -s -C "$(dirname "$0")/../.." uninstall BUILD="$(cd "$build" && pwd)" DESTDIR="$stage/root" > "$stage/uninstall.txt" 2>&1; then
  cat "$stage/uninstall.txt" >&2
  exit 1
fi
left=$(find "$prefix" ! -type d | head -5)
if [ -n "$left" ]; then
  echo "install: make uninstall left files behind: $left" >&2
  exit 1
fi
echo "install: program, bundle, desktop entry and icon installed; the program finds its bundle; make uninstall removes them"
