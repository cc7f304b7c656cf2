#!/usr/bin/env bash
# Checks a built Debian package without installing it on this machine: its file
# list, its dependencies and scripts, and the program unpacked into a fresh
# folder (dpkg -x), started with an empty environment as an installed program
# is: it answers get_state headless, says so when no display is there for its
# window, and serves its page.
#
#   tests/package/check_package.sh build/quillmoor_<version>_amd64.deb
set -euo pipefail

deb=$(realpath "$1")
work=$(mktemp -d)
server=""
cleanup() {
  if [[ -n "$server" ]]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "check_package: $*" >&2
  exit 1
}

version=$(dpkg-deb -f "$deb" Version)
[[ "$(basename "$deb")" == "quillmoor_${version}_amd64.deb" ]] || fail "unexpected file name $(basename "$deb")"

# Every file lies under /usr, and the ones the desktop and the program look for are there.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
if grep -v -e '^/usr/' -e '^/$' "$work/files"; then fail "files outside /usr (above)"; fi
for want in /usr/bin/quillmoor \
  /usr/share/quillmoor/version.json /usr/share/quillmoor/CHANGELOG.md \
  /usr/share/quillmoor/app_icon.ico /usr/share/quillmoor/app_icon.png \
  /usr/share/quillmoor/assets/status/hotblood-working.jpg \
  /usr/share/quillmoor/assets/status/cow-thinking.jpg \
  /usr/share/quillmoor/ai-workspace-ui/dist/client/index.html \
  /usr/share/applications/org.quillmoor.Notebook.desktop \
  /usr/share/icons/hicolor/48x48/apps/org.quillmoor.Notebook.png \
  /usr/share/icons/hicolor/128x128/apps/org.quillmoor.Notebook.png \
  /usr/share/icons/hicolor/256x256/apps/org.quillmoor.Notebook.png \
  /usr/share/metainfo/org.quillmoor.Notebook.metainfo.xml \
  /usr/share/man/man1/quillmoor.1.gz; do
  grep -qxF "$want" "$work/files" || fail "missing $want"
done

grep -qE '^/usr/lib/([^/]+/)?quillmoor/quillmoor-window\.so$' "$work/files" ||
  fail "missing the window's module under /usr/lib"

# The shared libraries come from dpkg-shlibdeps; the rest are named by hand. No
# maintainer script runs, so install and removal touch nothing but the listed files.
depends=$(dpkg-deb -f "$deb" Depends)
for want in libc6 libwebkit2gtk-4.1-0 libgtk-3-0 libsodium23 fonts-noto-cjk gnome-keyring; do
  [[ ",$depends," =~ [,\ ]$want[\ ,\(] ]] || fail "Depends lacks $want: $depends"
done
dpkg-deb -e "$deb" "$work/control"
for script in preinst postinst prerm postrm; do
  [[ ! -e "$work/control/$script" ]] || fail "the package has a $script script"
done

dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/quillmoor"
home="$work/home"
mkdir -p "$home"
run() { env -i HOME="$home" "$program" "$@"; }

[[ "$(run --version)" == "Quillmoor记事本 ${version} "* ]] || fail "--version: $(run --version)"

# Without a display the window's module is found below the unpacked program,
# loads with every symbol bound, and says there is no display.
status=0
window=$(run 2>&1) || status=$?
[[ $status == 1 && "$window" == *"无法打开图形显示"* ]] ||
  fail "the window without a display ended with $status: $window"

answer=$(printf '%s\n' '{"id": 1, "call": "get_state", "args": []}' | run --headless --unbound)
[[ "$answer" == '{"id":1,"result":{'* || "$answer" == '{"id": 1, "result": {'* ]] ||
  fail "get_state answered: $answer"
grep -q "Starting desktop app from $work/root/usr/share/quillmoor" \
  "$home/.local/share/QuillmoorNotebook/desktop.log" || fail "the log names another program folder"

# The browser host serves the installed page: it prints its address, then the
# page comes back with the bridge script in it.
mkfifo "$work/out"
env -i HOME="$home" "$program" --serve --port 0 >"$work/out" 2>"$work/err" &
server=$!
exec 3<"$work/out"
read -r -t 60 address <&3 || fail "no address from --serve: $(cat "$work/err")"
page=$(curl -sS --max-time 30 "$address")
[[ "$page" == *"/__quillmoor/bridge.js"* ]] || fail "the page lacks the bridge script"
title=$(grep -o '<title>[^<]*</title>' "$work/root/usr/share/quillmoor/ai-workspace-ui/dist/client/index.html")
[[ "$page" == *"$title"* ]] || fail "the served page is not the installed one"
kill -TERM "$server"
status=0
wait "$server" || status=$?
[[ $status == 0 ]] || fail "--serve ended with $status on SIGTERM: $(cat "$work/err")"
server=""
echo "check_package: $(basename "$deb") is fine"
