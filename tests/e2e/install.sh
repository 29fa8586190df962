#!/bin/sh
# make install into a staging folder: the program, its bundle, the desktop entry naming the
# installed program and its icon; the installed program finds its bundle; make uninstall leaves
# none of it. Then make install PREFIX=DIR: the build's program, started with the build's bundle,
# writes an alarm's units that start DIR's program on its own bundle; make uninstall leaves DIR
# empty.
#   install.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/larkwave-install.XXXXXX") || exit 1
# The build names the program of its last install in larkwave.installed: a run that ends before
# its make uninstall must not leave the build naming a program in this folder, whose alarms'
# units would start it (the closed-program ring test reads them).
forget() {
  if [ -f "$build/larkwave.installed" ] && grep -q "^$stage/" "$build/larkwave.installed"; then
    rm -f "$build/larkwave.installed"
  fi
  rm -rf "$stage"
}
trap forget EXIT
trap 'exit 1' INT TERM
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
# The user's own folders and service manager stay out of it: a configuration and runtime folder of
# the run's own, and a service manager that does not answer.
first=$stage/first
mkdir -p "$first/bin" "$first/config" "$first/runtime" || exit 1
chmod 700 "$first/runtime"
printf '#!/bin/sh\nexit 1\n' > "$first/bin/systemctl"
chmod +x "$first/bin/systemctl"
PATH="$first/bin:$PATH" XDG_CONFIG_HOME="$first/config" XDG_RUNTIME_DIR="$first/runtime" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$stage/no-bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$stage/no-bus" \
  LARKWAVE_AUDIO=null LARKWAVE_LOG=1 "$prefix/bin/larkwave" --home "$stage/home" --headless \
  --script "$stage/quit.lw" > "$stage/run.txt" 2>&1
if ! grep -q "bundle $prefix/bin/../share/larkwave/bundle," "$stage/run.txt" || grep -q "no bundle" "$stage/run.txt"; then
  echo "install: the installed program did not find its bundle" >&2
  cat "$stage/run.txt" >&2
  exit 1
fi
# make uninstall removes what was installed, and the folders the install made (all of them here).
if ! make -s -C "$top" uninstall BUILD="$build" DESTDIR="$stage/root" > "$stage/uninstall.txt" 2>&1; then
  cat "$stage/uninstall.txt" >&2
  exit 1
fi
left=$(find "$stage/root" -mindepth 1 | head -5)
if [ -n "$left" ]; then
  echo "install: make uninstall left behind: $left" >&2
  exit 1
fi

# make install PREFIX=DIR, as the README says (the build as it is).
dir=$stage/prefix
mkdir -p "$dir" "$stage/bin" "$stage/config" "$stage/runtime" || exit 1
chmod 700 "$stage/runtime"
if ! make -s -C "$top" -o build install BUILD="$build" PREFIX="$dir" > "$stage/install-prefix.txt" 2>&1; then
  cat "$stage/install-prefix.txt" >&2
  exit 1
fi
# The build's program, given the build's bundle, sets an alarm: a stand-in systemctl answers.
printf '#!/bin/sh\nexit 0\n' > "$stage/bin/systemctl"
chmod 755 "$stage/bin/systemctl"
cat > "$stage/set.lw" <<'SCRIPT'
until "CUpdateViewController didCheckUpdate" 300
alarm add 07:00 alarmUID="alarmDB_00000000000000000000000000000E2E4" alarmName="Installed"
advance 2
quit
SCRIPT
export DBUS_SESSION_BUS_ADDRESS="unix:path=$stage/no-bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$stage/no-bus"
PATH="$stage/bin:$PATH" XDG_CONFIG_HOME="$stage/config" XDG_RUNTIME_DIR="$stage/runtime" LARKWAVE_AUDIO=null \
  DISPLAY= WAYLAND_DISPLAY= "$build/larkwave" --home "$stage/home2" --bundle "$build/bundle" \
  --clock virtual=2026-12-15T06:59:00 --console < "$stage/set.lw" > "$stage/set.txt" 2>&1
service=$(ls "$stage"/config/systemd/user/larkwave-*-alarmDB_00000000000000000000000000000E2E4*.service 2>/dev/null | head -1)
if [ -z "$service" ]; then
  echo "install: the build's program wrote no unit for the alarm" >&2
  cat "$stage/set.txt" >&2
  exit 1
fi
line=$(sed -n 's/^ExecStart=//p' "$service")
eval "set -- $line"
if [ "$1" != "$dir/bin/larkwave" ] || printf '%s\n' "$line" | grep -q -- "--bundle"; then
  echo "install: the alarm's unit does not start the installed program on its own bundle: $line" >&2
  exit 1
fi
# The installed program, started as the unit says, finds its own bundle.
shift
LARKWAVE_AUDIO=null LARKWAVE_LOG=1 XDG_CONFIG_HOME="$stage/config" XDG_RUNTIME_DIR="$stage/runtime" \
  "$dir/bin/larkwave" "$@" --headless --script "$stage/quit.lw" > "$stage/run-prefix.txt" 2>&1
if ! grep -q "bundle $dir/bin/../share/larkwave/bundle," "$stage/run-prefix.txt"; then
  echo "install: the installed program started by the unit did not use its own bundle" >&2
  cat "$stage/run-prefix.txt" >&2
  exit 1
fi
if ! make -s -C "$top" uninstall BUILD="$build" > "$stage/uninstall-prefix.txt" 2>&1; then
  cat "$stage/uninstall-prefix.txt" >&2
  exit 1
fi
left=$(find "$dir" -mindepth 1 | head -5)
if [ -n "$left" ] || [ -e "$build/larkwave.installed" ]; then
  echo "install: make uninstall left behind: $left" >&2
  exit 1
fi
echo "install: program, bundle, a valid desktop entry and its icon in every size installed; the program finds its bundle; the build's alarms start the installed program on its own bundle; make uninstall leaves nothing"
