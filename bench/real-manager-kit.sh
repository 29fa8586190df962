# Sourced by the benches on a real user service manager (real-manager-*.sh) and their parts run
# inside its namespaces; never run alone.
# real_manager_begin NAME: the systemd binary ($manager), a temporary folder ($top), and a group of
# its own in the machine's cgroup hierarchy (v2, or v1's name=systemd; $group, its kind exported as
# CGROUP_KIND) that this shell enters, so that the namespaces' cgroup root is that group. At exit
# the shell goes back to its own group, and the group, with all the manager made in it, and the
# folder go.
real_manager_begin() {
  bench=$1
  manager=/lib/systemd/systemd
  [ -x "$manager" ] || manager=/usr/lib/systemd/systemd
  [ -x "$manager" ] || { echo "$bench: no systemd binary" >&2; exit 1; }
  top=$(mktemp -d "${TMPDIR:-/tmp}/larkwave-$bench.XXXXXX") || exit 1
  if [ "$(stat -fc %T /sys/fs/cgroup)" = cgroup2fs ]; then
    CGROUP_KIND=cgroup2 hierarchy=/sys/fs/cgroup
  else
    CGROUP_KIND=cgroup1 hierarchy=/sys/fs/cgroup/systemd
  fi
  [ -d "$hierarchy" ] || { echo "$bench: no cgroup hierarchy at $hierarchy" >&2; exit 1; }
  export CGROUP_KIND
  REAL_MANAGER_KIT=$(cd "$(dirname "$0")" && pwd)/real-manager-kit.sh
  export REAL_MANAGER_KIT
  group=$hierarchy/larkwave-$bench-$$
  home_group=$(sed -n "s/^$( [ $CGROUP_KIND = cgroup2 ] && echo 0:: || echo '[0-9]*:name=systemd:')//p" /proc/self/cgroup)
  mkdir "$group" || exit 1
  trap real_manager_end EXIT
  trap 'exit 1' INT TERM
  echo $$ > "$group/cgroup.procs" || exit 1
}
real_manager_end() {
  echo $$ > "$hierarchy${home_group%/}/cgroup.procs" 2>/dev/null || echo $$ > "$hierarchy/cgroup.procs"
  find "$group" -depth -type d -exec rmdir {} + 2>/dev/null
  [ -d "$group" ] && echo "$bench: $group is left (processes in it?)" >&2
  rm -rf "$top"
}
# real_manager_mounts, inside the namespaces: the cgroup namespace's own hierarchy (its root is the
# group made for the run), where the manager makes its groups, and a /run of its own, which says
# the manager may run as a user instance.
real_manager_mounts() {
  if [ "$CGROUP_KIND" = cgroup2 ]; then
    mount -t cgroup2 none /sys/fs/cgroup || exit 1
  else
    mount -t tmpfs none /sys/fs/cgroup && mkdir -p /sys/fs/cgroup/systemd &&
      mount -t cgroup -o none,name=systemd cgroup /sys/fs/cgroup/systemd || exit 1
  fi
  mount -t tmpfs none /run && mkdir -p /run/systemd/system || exit 1
}
