#!/usr/bin/env bash
# Installs a built Debian package on a clean Debian 12 (a minbase bookworm made
# with debootstrap, in a chroot) and checks what the package promises there:
#   1. `apt-get install ./quillmoor_*.deb` pulls in everything the program needs
#      (Depends alone: recommended packages are left out);
#   2. the installed program, started with an empty environment, answers
#      get_state headless and runs from the installed share/quillmoor;
#   3. the launcher's Exec line opens the window, on an Xvfb display;
#   4. `dpkg -r` and `dpkg --purge` remove every file the package installed and
#      leave the user's home, data folder included, exactly as it was; so does
#      installing the package again over it.
# The program runs as an ordinary user of the chroot, with HOME=/tmp/h.
#
#   scripts/check-clean-install.sh DEB [DIR]
#
# Needs root, the Debian mirror and a few minutes; it is not part of ./test.sh.
# DIR (default /var/tmp/quillmoor-clean-install) keeps the debootstrapped system
# (DIR/base, made on the first run), the packages apt downloaded (DIR/debs) and
# the logs of the last run (DIR/logs). Every run installs into a fresh copy of
# the base (DIR/run, left for inspection until the next run). MIRROR and
# SECURITY_MIRROR name other Debian mirrors.
# shellcheck disable=SC2016,SC2317 # dpkg-query formats; the functions the trap runs
set -euo pipefail
export LC_ALL=C

usage() {
  echo "usage: $0 DEB [DIR]" >&2
  exit 2
}
[[ $# == 1 || $# == 2 ]] || usage
[[ -f "$1" ]] || usage
[[ $EUID == 0 ]] || {
  echo "check-clean-install: needs root (debootstrap, chroot, mount)" >&2
  exit 2
}

# The check runs in mount and process namespaces of its own: whatever way it
# ends, the chroot's mounts go and every process started in the chroot is ended
# with it. The trap below unmounts and stops them in the ordinary way first.
if [[ -z "${QUILLMOOR_CLEAN_INSTALL_INNER:-}" ]]; then
  for tool in debootstrap unshare chroot dpkg-deb flock; do
    command -v "$tool" >/dev/null || {
      echo "check-clean-install: $tool is missing (apt-get install debootstrap util-linux)" >&2
      exit 2
    }
  done
  exec env QUILLMOOR_CLEAN_INSTALL_INNER=1 unshare --mount --pid --fork --mount-proc --kill-child \
    --propagation private -- bash "$(realpath "$0")" "$(realpath "$1")" \
    "$(realpath -m "${2:-/var/tmp/quillmoor-clean-install}")"
fi

deb=$1
dir=$2
mirror=${MIRROR:-http://deb.debian.org/debian}
security_mirror=${SECURITY_MIRROR:-http://deb.debian.org/debian-security}
base=$dir/base
run=$dir/run
debs=$dir/debs
logs=$dir/logs
user=notebook
home=/tmp/h
check=/tmp/check # the .deb and the launcher check inside the chroot
mkdir -p "$dir" "$debs"
exec 9>"$dir/lock"
flock -n 9 || {
  echo "check-clean-install: another check is using $dir" >&2
  exit 2
}

mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
  done
  mounted=()
}
# The processes running inside the chroot, one "PID NAME" a line. They are
# this check's own: the namespace holds nothing else.
chroot_processes() {
  local proc
  for proc in /proc/[0-9]*; do
    [[ "$(readlink "$proc/root" 2>/dev/null)" == "$run" ]] &&
      echo "${proc#/proc/} $(cat "$proc/comm" 2>/dev/null)"
  done
  return 0
}
stop_chroot_processes() {
  local pid
  while read -r pid _; do kill -KILL "$pid" 2>/dev/null; done < <(chroot_processes)
}
cleanup() {
  stop_chroot_processes
  unmount_all
}
# Ctrl-C takes effect once the apt or dpkg run in progress has ended.
trap cleanup EXIT
trap 'echo "check-clean-install: interrupted" >&2; exit 130' INT
trap 'echo "check-clean-install: stopped" >&2; exit 143' TERM

mount_in_run() {
  mount "$@"
  mounted+=("${*: -1}")
}
# Removing a tree is safe only with nothing mounted below it.
remove_tree() {
  if awk -v t="$1" '$5 == t || index($5, t "/") == 1 {found = 1} END {exit !found}' \
    /proc/self/mountinfo; then
    echo "check-clean-install: something is mounted below $1; not removing it" >&2
    exit 1
  fi
  rm -rf --one-file-system "$1"
}
in_run() { chroot "$run" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
as_user() { chroot --userspec="$ids" "$run" env -i HOME="$home" "$@"; }
elapsed() { echo "$((SECONDS - $1)) s"; }

declare -A verdict
report() { # step, PASS/FAIL/SKIP, what was seen
  verdict[$1]=$2
  printf '%-4s step %s: %s\n' "$2" "$1" "$3"
}
# Runs stepN and reports what it saw, its lines joined; the steps after the
# install are skipped when the package did not install.
run_step() {
  local n=$1 seen
  if ((n > 1)) && [[ ${verdict[1]} != PASS ]]; then
    report "$n" SKIP "the package is not installed"
  elif seen=$("step$n"); then
    report "$n" PASS "${seen//$'\n'/; } ($(elapsed "$start"))"
  else
    report "$n" FAIL "${seen//$'\n'/; } ($(elapsed "$start"))"
  fi
}

# --- The clean system: debootstrapped once, copied afresh for every run.
start=$SECONDS
if [[ ! -e "$dir/base.complete" ]]; then
  echo "== making a minbase bookworm in $base (once)"
  remove_tree "$base"
  debootstrap --variant=minbase bookworm "$base" "$mirror" >"$dir/debootstrap.log" 2>&1 || {
    echo "check-clean-install: debootstrap failed; see $dir/debootstrap.log" >&2
    exit 1
  }
  # The suites a Debian 12 installation has by default.
  cat >"$base/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security_mirror bookworm-security main
EOF
  # There is no init in the chroot: packages' services are not started.
  printf '#!/bin/sh\nexit 101\n' >"$base/usr/sbin/policy-rc.d"
  chmod 755 "$base/usr/sbin/policy-rc.d"
  touch "$dir/base.complete"
fi
remove_tree "$run"
remove_tree "$logs"
mkdir -p "$logs"
cp -a "$base" "$run"
cp /etc/resolv.conf "$run/etc/resolv.conf"
mount_in_run -t proc proc "$run/proc"
mount_in_run -t sysfs sysfs "$run/sys"
mount_in_run -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$run/dev/pts"
ln -sf pts/ptmx "$run/dev/ptmx"
mount_in_run -t tmpfs -o mode=1777 shm "$run/dev/shm"
in_run useradd --create-home --home-dir "$home" --shell /bin/bash "$user"
ids=$(in_run id -u "$user"):$(in_run id -g "$user")
mkdir -p "$run$check"
cp "$deb" "$run$check/"
chroot_deb=$check/$(basename "$deb")
echo "== chroot $run ready ($(cat "$run/etc/debian_version"), $(elapsed $start))"
echo "   package $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version), logs in $logs"

# --- 1. apt-get install ./DEB on the clean system.
start=$SECONDS
cp -l "$debs"/*.deb "$run/var/cache/apt/archives/" 2>/dev/null || true
step1() {
  in_run apt-get update >"$logs/1-apt-update.log" 2>&1 || {
    echo "apt-get update failed (see $logs/1-apt-update.log)"
    return 1
  }
  in_run env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    "$chroot_deb" >"$logs/1-apt-install.log" 2>&1 || {
    echo "apt-get install failed (see $logs/1-apt-install.log)"
    return 1
  }
  cp -l "$run"/var/cache/apt/archives/*.deb "$debs/" 2>/dev/null || true
  local status missing
  status=$(in_run dpkg-query -W -f='${Status}' quillmoor)
  [[ "$status" == "install ok installed" ]] || {
    echo "dpkg says: $status"
    return 1
  }
  # The program and the window's module it loads when a window opens.
  missing=$(in_run sh -c 'ldd /usr/bin/quillmoor /usr/lib/*/quillmoor/quillmoor-window.so' |
    grep 'not found' || true)
  [[ -z "$missing" ]] || {
    echo "libraries not found: $missing"
    return 1
  }
  in_run apt-get check >>"$logs/1-apt-install.log" 2>&1 || {
    echo "apt-get check finds broken dependencies"
    return 1
  }
  echo "installed with $(grep -o '[0-9]* newly installed' "$logs/1-apt-install.log")," \
    "every library of /usr/bin/quillmoor and its window module found"
}
run_step 1

# --- 2. Headless with an empty environment, from the installed program folder.
data_root=$home/.local/share/QuillmoorNotebook
start=$SECONDS
step2() {
  local version answer
  version=$(as_user /usr/bin/quillmoor --version 2>&1) || {
    echo "--version failed: $version"
    return 1
  }
  answer=$(printf '%s\n' '{"id": 1, "call": "get_state", "args": []}' |
    timeout 120 chroot --userspec="$ids" "$run" env -i HOME="$home" /usr/bin/quillmoor --headless \
      2>"$logs/2-headless.err")
  printf '%s\n' "$answer" >"$logs/2-headless.out"
  [[ "$answer" == '{"id":1,"result":{'* ]] || {
    echo "get_state answered: ${answer:0:300} $(head -c 300 "$logs/2-headless.err")"
    return 1
  }
  cp "$run$data_root/desktop.log" "$logs/2-desktop.log"
  grep -qx '.*Starting desktop app from /usr/share/quillmoor' "$logs/2-desktop.log" || {
    echo "the log names another program folder: $(grep 'Starting desktop app' "$logs/2-desktop.log")"
    return 1
  }
  echo "\"$version\"; get_state answered (${#answer} bytes); the log says" \
    "\"Starting desktop app from /usr/share/quillmoor\""
}
run_step 2

# --- 3. The launcher's Exec line opens the window on an X display.
start=$SECONDS
launcher=$(in_run dpkg-query -L quillmoor 2>/dev/null | grep '^/usr/share/applications/.*\.desktop$' || true)
step3() {
  [[ -n "$launcher" ]] || {
    echo "the package installs no launcher in /usr/share/applications"
    return 1
  }
  # Exec= of the [Desktop Entry] group, less the field codes a launcher fills in.
  local exec_line
  exec_line=$(awk '/^\[/ {group = $0} group == "[Desktop Entry]" && /^Exec=/ {sub(/^Exec=/, ""); print; exit}' \
    "$run$launcher" | sed -E 's/ ?%[fFuUick]//g')
  [[ -n "$exec_line" ]] || {
    echo "$launcher has no Exec line"
    return 1
  }
  in_run env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    xvfb xauth x11-utils >"$logs/3-apt-install-xvfb.log" 2>&1 || {
    echo "installing xvfb in the chroot failed (see $logs/3-apt-install-xvfb.log)"
    return 1
  }
  cp -l "$run"/var/cache/apt/archives/*.deb "$debs/" 2>/dev/null || true
  cat >"$run$check/launch.sh" <<'EOF'
# Runs in the chroot, in a network namespace of its own so that its X display
# is nobody else's: starts Xvfb, runs the launcher's command as the user, waits
# for the window to be mapped and for the page to answer the bridge's probe,
# then closes the window as a session's TERM does.
set -uo pipefail
user=$1 home=$2 command=$3 out=$4
log=$home/.local/share/QuillmoorNotebook/desktop.log
mkfifo "$out/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$out/display" 2>"$out/xvfb.err" &
xvfb=$!
finish() { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; exit "$1"; }
read -r -t 60 display <"$out/display" || { echo "Xvfb did not start: $(tail -3 "$out/xvfb.err")"; finish 1; }
# xwininfo shows the window's UTF-8 title only in a UTF-8 locale.
export DISPLAY=:$display LC_ALL=C.UTF-8
setpriv --reuid="$user" --regid="$user" --init-groups \
  env -i HOME="$home" DISPLAY=":$display" PATH=/usr/local/bin:/usr/bin:/bin \
  sh -c "exec $command" >"$out/launcher.out" 2>"$out/launcher.err" &
app=$!
window=""
for ((i = 0; i < 240; i++)); do
  window=$(xwininfo -root -tree 2>/dev/null | grep -m1 -E '^ *0x[0-9a-f]+ "Quillmoor') && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.5
done
xwininfo -root -tree >"$out/xwininfo-tree.txt" 2>&1
if [[ -z "$window" ]]; then
  kill -0 "$app" 2>/dev/null && echo "no window after 120 s" || echo "the program ended without a window"
  kill "$app" 2>/dev/null; wait "$app"; finish 1
fi
echo "window: $window"
xwininfo -id "$(awk '{print $1}' <<<"$window")" >"$out/xwininfo-window.txt" 2>&1
grep 'Map State' "$out/xwininfo-window.txt"
for ((i = 0; i < 240; i++)); do
  grep -q 'Frontend bridge state' "$log" 2>/dev/null && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.5
done
grep -m1 'Frontend bridge' "$log" || echo "page: no answer to the bridge's probe"
kill -TERM "$app"
wait "$app"
echo "exit status after TERM: $?"
finish 0
EOF
  local out
  out=$(timeout 600 unshare --net chroot "$run" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash "$check/launch.sh" "$user" "$home" "$exec_line" "$check" 2>&1) || true
  printf '%s\n' "$out" >"$logs/3-launch.log"
  for f in launcher.out launcher.err xvfb.err xwininfo-tree.txt xwininfo-window.txt; do
    [[ -e "$run$check/$f" ]] && cp "$run$check/$f" "$logs/3-$f"
  done
  cp "$run$data_root/desktop.log" "$logs/3-desktop.log" 2>/dev/null || true
  # The web view's helper processes end after the program; the home is
  # compared from here on, so nothing may be left writing to it.
  local left i
  for ((i = 0; i < 60; i++)); do
    left=$(chroot_processes)
    [[ -z "$left" ]] && break
    sleep 0.5
  done
  local lingering=""
  if [[ -n "$left" ]]; then
    stop_chroot_processes
    lingering="; still running 30 s after the program ended: $(tr '\n' ' ' <<<"$left")"
  fi
  local window
  window=$(grep -m1 '^window: ' <<<"$out") || {
    echo "Exec=$exec_line: $(tail -1 <<<"$out"); stderr: $(tail -c 400 "$logs/3-launcher.err" 2>/dev/null)$lingering"
    return 1
  }
  grep -q 'Map State: IsViewable' <<<"$out" || {
    echo "the window is not viewable: $(grep 'Map State' <<<"$out")"
    return 1
  }
  grep -q 'Desktop window created' "$logs/3-desktop.log" || {
    echo "the window is on screen but the log lacks 'Desktop window created'"
    return 1
  }
  local page exit_line
  page=$(grep -m1 -e 'Frontend bridge' -e 'page: ' <<<"$out")
  exit_line=$(grep -m1 'exit status after TERM' <<<"$out")
  echo "Exec=$exec_line mapped ${window#window: }; ${page:-page: ?}; ${exit_line:-no exit status}$lingering"
  [[ "$page" == *"Frontend bridge state"* && "$exit_line" == *": 0" && -z "$lingering" ]]
}
run_step 3

# --- 4. Removal and purge take every installed file and nothing of the user's.
start=$SECONDS
# The home, every file with its size, mode, owner, time and contents.
snapshot_home() {
  (cd "$run$home" && find . -printf '%p %y %s %m %U %T@\n' | sort &&
    find . -type f -exec sha256sum {} + | sort)
}
# Every path of the system but the package manager's own records and logs.
list_system() {
  (cd "$run" && find . -xdev \( -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache \
    -o -path ./var/log -o -path ".$check" \) -prune -o -printf '/%P\n' | sort)
}
# After a removal: none of the package's paths is left but directories other
# packages own, the removal took nothing else, and the home is as it was.
check_removed() { # what, the package's paths, the system before, the home before
  local what=$1 leftover="" path owners
  while read -r path; do
    [[ -z "$path" || "$path" == /. ]] && continue
    [[ -e "$run$path" || -L "$run$path" ]] || continue
    if [[ -d "$run$path" && ! -L "$run$path" ]] &&
      owners=$(in_run dpkg-query -S "$path" 2>/dev/null) && [[ -n "$owners" ]]; then
      continue
    fi
    leftover+=" $path"
  done <"$2"
  [[ -z "$leftover" ]] || {
    echo "$what left:$leftover"
    return 1
  }
  local taken
  taken=$(comm -23 "$3" <(list_system) | comm -23 - "$2")
  [[ -z "$taken" ]] || {
    echo "$what also removed: $(head -5 <<<"$taken")"
    return 1
  }
  local named
  named=$(cd "$run" && find . -xdev \( -path ".$home" -o -path ".$check" \) -prune -o \
    -iname '*quillmoor*' -printf '/%P\n')
  [[ -z "$named" ]] || {
    echo "after $what these remain: $named"
    return 1
  }
  cmp -s "$4" <(snapshot_home) || {
    echo "$what changed the user's home: $(diff "$4" <(snapshot_home) | head -5)"
    return 1
  }
}
step4() {
  [[ -d "$run$data_root" ]] || {
    echo "there is no data folder to keep ($data_root)"
    return 1
  }
  snapshot_home >"$logs/4-home.before"
  in_run dpkg-query -L quillmoor | sort -u >"$logs/4-package-files"
  list_system >"$logs/4-system.before"
  local count
  count=$(wc -l <"$logs/4-package-files")

  in_run dpkg -r quillmoor >"$logs/4-dpkg-r.log" 2>&1 || {
    echo "dpkg -r failed: $(tail -3 "$logs/4-dpkg-r.log")"
    return 1
  }
  check_removed "dpkg -r" "$logs/4-package-files" "$logs/4-system.before" "$logs/4-home.before" ||
    return 1
  local state="dpkg no longer lists it"
  if in_run dpkg-query -W quillmoor >/dev/null 2>&1; then
    state="dpkg state now '$(in_run dpkg-query -W -f='${db:Status-Abbrev}' quillmoor)'"
  fi
  echo "dpkg -r removed all $count paths ($state)"

  # Installing over an existing home leaves it alone too.
  in_run dpkg -i "$chroot_deb" >"$logs/4-dpkg-i.log" 2>&1 || {
    echo "installing again failed: $(tail -3 "$logs/4-dpkg-i.log")"
    return 1
  }
  cmp -s "$logs/4-home.before" <(snapshot_home) || {
    echo "installing again changed the user's home"
    return 1
  }
  list_system >"$logs/4-system.reinstalled"
  in_run dpkg --purge quillmoor >"$logs/4-dpkg-purge.log" 2>&1 || {
    echo "dpkg --purge failed: $(tail -3 "$logs/4-dpkg-purge.log")"
    return 1
  }
  check_removed "dpkg --purge" "$logs/4-package-files" "$logs/4-system.reinstalled" \
    "$logs/4-home.before" || return 1
  if in_run dpkg-query -W quillmoor >/dev/null 2>&1 &&
    [[ "$(in_run dpkg-query -W -f='${db:Status-Abbrev}' quillmoor)" != "un " ]]; then
    echo "dpkg still knows quillmoor after the purge"
    return 1
  fi
  echo "reinstalled over the home, dpkg --purge removed them again; the home" \
    "($(grep -c ' f ' "$logs/4-home.before") files) unchanged throughout"
}
run_step 4

failed=0
for step in 1 2 3 4; do [[ ${verdict[$step]} == PASS ]] || failed=1; done
if ((failed)); then echo "FAIL: clean install check of $(basename "$deb")"; else
  echo "PASS: clean install check of $(basename "$deb")"
fi
exit $failed
