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
icons=""
for size in 16 22 24 32 48 64 128 256 512; do
  icons="$icons share/icons/hicolor/${size}x${size}/apps/larkwave.png"
done
for f in bin/larkwave share/larkwave/bundle/Info.plist share/larkwave/bundle/larkwave.png $icons \
  share/applications/larkwave.desktop; do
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
# The entry as the desktop reads it: no error, no warning, no hint.
if ! command -v desktop-file-validate >/dev/null 2>&1; then
  echo "install: desktop-file-validate is needed (scripts/install-deps installs desktop-file-utils)" >&2
  exit 1
fi
if ! desktop-file-validate --no-warn-deprecated "$prefix/share/applications/larkwave.desktop" > "$stage/validate.txt" 2>&1 ||
  [ -s "$stage/validate.txt" ]; then
  echo "install: desktop-file-validate finds fault with the desktop entry:" >&2
  cat "$stage/validate.txt" >&2
  exit 1
fi
# Each icon is a picture of its own size.
for size in 16 48 512; do
  # The PNG header's width and height, big-endian, at bytes 16 to 23.
  dims=$(od -An -tu1 -j16 -N8 "$prefix/share/icons/hicolor/${size}x${size}/apps/larkwave.png" |
    awk '{ print $3 * 256 + $4, $7 * 256 + $8 }')
  if [ "$dims" != "$size $size" ]; then
    echo "install: the ${size}x${size} icon is not a ${size} x ${size} picture" >&2
    exit 1
  fi
done
if [ -e "$prefix/share/larkwave/bundle/icons" ]; then
  echo "install: the icon theme's copies were installed into the bundle too" >&2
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
echo "install: program, bundle, a valid desktop entry and its icon in every size installed; the program finds its bundle; make uninstall removes them"
