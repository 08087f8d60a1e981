#!/usr/bin/env bash
# The program as a user gets it. An install into a temporary DESTDIR holds
# the program, its menu entry, icons, metainfo, documents and man page, and
# the validators take them; the program run from the build folder and the
# program installed from the .deb each open a document from the Help menu
# (the desktop's launcher replaced by a recorder); the package is removed at
# the end and leaves nothing behind.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/pellix-install-XXXXXX)
installed_by_us=0
pids=()
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [ "$installed_by_us" = 1 ]; then
        $SUDO dpkg -r pellixftp >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# 1. Into a DESTDIR.
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
root="$work/root/usr"
expected=(
    bin/pellixftp
    share/applications/pellixftp.desktop
    share/icons/hicolor/scalable/apps/pellixftp.svg
    share/metainfo/io.github.pellix.PellixFTP.metainfo.xml
    share/doc/pellixftp/Overview-FTP-Client.pdf
    share/doc/pellixftp/FTP-Client-Manual.html
    share/man/man1/pellixftp.1
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/pellixftp.png")
done
for file in "${expected[@]}"; do
    [ -s "$root/$file" ] || fail "the install lacks $file"
done
[ -x "$root/bin/pellixftp" ] || fail "the program is not executable"
desktop-file-validate "$root/share/applications/pellixftp.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/share/metainfo/io.github.pellix.PellixFTP.metainfo.xml" \
    >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log"; fail "appstreamcli validate"; }
head -c 5 "$root/share/doc/pellixftp/Overview-FTP-Client.pdf" | grep -q '%PDF-' ||
    fail "the overview is not a PDF"
for heading in "Site Manager" "Site Properties" "Confirm Replace" "Server Certificate" "Find"; do
    grep -q "$heading" "$root/share/doc/pellixftp/FTP-Client-Manual.html" ||
        fail "the manual has no section on $heading"
done
file "$root/share/icons/hicolor/256x256/apps/pellixftp.png" | grep -q "256 x 256" ||
    fail "the 256 px icon is not 256 px"

# 2. Starts the program (a command line) under its own X server and window
# manager with a recorder for xdg-open, chooses Help > (key) and waits for
# the recorder. Prints what was opened.
open_from_help() {
    local launch=$1 key=$2 tag=$3
    local dir="$work/$tag"
    mkdir -p "$dir/bin" "$dir/home"
    printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/launched"\n' "$dir" >"$dir/bin/xdg-open"
    chmod +x "$dir/bin/xdg-open"
    cat >"$dir/drive.sh" <<DRIVE
set -u
openbox >/dev/null 2>&1 &
wm=\$!
sleep 1
$launch >"$dir/program.log" 2>&1 &
# The Site Manager opens in front; Esc closes it, then the Help menu.
for i in \$(seq 1 100); do
    xdotool search --name "^Site Manager\$" >/dev/null 2>&1 && break
    sleep 0.1
done
sleep 0.5
xdotool key Escape
sleep 0.5
xdotool key alt+h
sleep 0.5
xdotool key $key
for i in \$(seq 1 100); do
    [ -s "$dir/launched" ] && break
    sleep 0.1
done
for pid in \$(xdotool search --name "Pellix FTP" getwindowpid 2>/dev/null | sort -u); do
    kill \$pid 2>/dev/null
done
sleep 0.5
kill \$wm 2>/dev/null
true
DRIVE
    env HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_CACHE_HOME="$dir/home/.cache" \
        PATH="$dir/bin:$PATH" NO_AT_BRIDGE=1 ASAN_OPTIONS=detect_leaks=0 \
        timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$dir/drive.sh"
    cat "$dir/launched" 2>/dev/null || { cat "$dir/program.log" >&2; true; }
}

opened=$(open_from_help "$build/pellixftp" m build-tree)
[ "$opened" = "$build/FTP-Client-Manual.html" ] ||
    fail "Help > Manual from the build folder opened '$opened'"

# 3. The .deb.
if dpkg-query -W -f='${Status}' pellixftp 2>/dev/null | grep -q "install ok installed"; then
    fail "a pellixftp package is installed already; the test installs and removes its own"
fi
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$build"/package/pellixftp_*.deb | head -n 1)
depends=$(dpkg-deb -f "$deb" Depends)
for library in libssl3 libwx; do
    echo "$depends" | grep -q "$library" || fail "the package does not depend on $library: $depends"
done
installed_by_us=1
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "$deb" \
    >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install of the package"; }
[ -x /usr/bin/pellixftp ] || fail "the package did not install /usr/bin/pellixftp"
grep -q "^Exec=pellixftp" /usr/share/applications/pellixftp.desktop ||
    fail "the menu entry is not installed"
# Started as the desktop's menu starts it: from its menu entry.
opened=$(open_from_help "gio launch /usr/share/applications/pellixftp.desktop" o installed)
[ "$opened" = "/usr/share/doc/pellixftp/Overview-FTP-Client.pdf" ] ||
    fail "Help > Overview of the installed program opened '$opened'"
$SUDO dpkg -r pellixftp >/dev/null
installed_by_us=0
for file in /usr/bin/pellixftp /usr/share/applications/pellixftp.desktop \
    /usr/share/doc/pellixftp/Overview-FTP-Client.pdf; do
    [ ! -e "$file" ] || fail "$file is left after the package was removed"
done
echo "install test passed"
