#!/bin/sh
# Runs inside a clean Debian root (tests/package/install-in-root puts it at
# /check with the packages): installs the .deb with apt, checks it, removes it
# and looks for anything left; then the same with the archive's install.sh as
# an ordinary user. Every step prints one line; the first failure ends it.
# Usage (in the root): sh /check/in-root.sh DEB TARBALL VERSION
set -eu

deb=$1
tarball=$2
version=$3
out=/check/out
mkdir -p "$out"
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
apt_get() { apt-get -q -y -o APT::Keep-Downloaded-Packages=true -o Dpkg::Use-Pty=0 "$@" > "$out/apt.log" 2>&1 ||
    { tail -n 30 "$out/apt.log"; return 1; }; }

step() { echo "in-root: $*"; }
fail() { echo "in-root: FAILED: $*"; exit 1; }

# Runs the checks a user would: the LV2 in lv2ls, what a host sees of both
# bundles, a render through each, and the window under Xvfb until the page's
# start-up line is in its log. RUNNER runs a command as the installing user,
# with what the plug-in writes at run time kept in RUN (removed afterwards).
# Usage: check_plugin TAG VST3 LV2 RUNNER RUN
check_plugin() {
    tag=$1 vst3=$2 lv2=$3 runner=$4 run=$5
    $runner lv2ls > "$out/$tag-lv2ls.txt" || fail "lv2ls"
    grep -qx 'urn:vemo-audio:ambrel' "$out/$tag-lv2ls.txt" || fail "lv2ls does not list urn:vemo-audio:ambrel"
    step "$tag: lv2ls lists urn:vemo-audio:ambrel"
    for bundle in "$vst3" "$lv2"; do
        format=${bundle##*.}
        $runner ambrel-host info "$bundle" > "$out/$tag-info-$format.txt" 2>&1 ||
            { cat "$out/$tag-info-$format.txt"; fail "ambrel-host info $bundle"; }
        grep -q 'Vemo Audio' "$out/$tag-info-$format.txt" || fail "info $bundle names no vendor"
        $runner ambrel-host render "$bundle" "$run/render.wav" --generate noise --seconds 2 \
            --rate 48000 --program 5 --tail > "$out/$tag-render-$format.log" 2>&1 ||
            { cat "$out/$tag-render-$format.log"; fail "ambrel-host render $bundle"; }
        cp "$run/render.wav" "$out/$tag-render-$format.wav"
        step "$tag: ambrel-host info and render through $bundle"
    done
    for bundle in "$vst3" "$lv2"; do
        format=${bundle##*.}
        start_xvfb
        $runner env DISPLAY=":$display" ambrel-host editor "$bundle" --seconds 240 \
            --watch "$run/state/Ambrel/ui.log" --until " ready " > "$out/$tag-editor-$format.log" 2>&1 ||
            { cat "$out/$tag-editor-$format.log"; fail "ambrel-host editor $bundle"; }
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
        grep -q ' ready ' "$run/state/Ambrel/ui.log" 2>/dev/null ||
            { cat "$out/$tag-editor-$format.log"; fail "no start-up line in the window's log ($bundle)"; }
        step "$tag: the window of $bundle showed the page: $(grep ' ready ' "$run/state/Ambrel/ui.log" | tail -n 1 | tr -d '\r')"
        rm -f "$run/state/Ambrel/ui.log"
    done
    rm -rf "$run"
}

# Starts Xvfb on a free display and waits until it takes connections: its
# number in $display, its process id in $xvfb.
start_xvfb() {
    fifo=$out/displayfd
    rm -f "$fifo"
    mkfifo "$fifo"
    unshare --net Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$fifo" > "$out/xvfb.log" 2>&1 &
    xvfb=$!
    read -r display < "$fifo" || fail "Xvfb did not start: $(cat "$out/xvfb.log")"
    rm -f "$fifo"
}

# The runners: a private home for root, and the ordinary user. What the
# plug-in and WebKit write at run time goes to the run folder. Each runs in a
# network namespace of its own, as Xvfb does: X's abstract sockets belong to
# the network namespace, which a chroot shares with the machine, and the
# framework connects to display :0 when DISPLAY is unset, so without it a
# render here could reach another root's Xvfb or the machine's own X server
# and die with it. Inside, X is reached through the root's own /tmp.
run_env() { echo "XDG_STATE_HOME=$1/state XDG_DATA_HOME=$1/data XDG_CACHE_HOME=$1/cache XDG_CONFIG_HOME=$1/config TMPDIR=$1/tmp"; }
as_root_user() { mkdir -p /check/home/root/run/tmp; unshare --net env HOME=/check/home/root $(run_env /check/home/root/run) "$@"; }
as_tester() { unshare --net setpriv --reuid=1000 --regid=1000 --clear-groups env HOME=/home/tester PATH=/home/tester/.local/bin:/usr/bin:/bin "$@"; }
as_tester_user() { as_tester mkdir -p /home/tester/run/tmp; as_tester env $(run_env /home/tester/run) "$@"; }

no_webkit_development_files() {
    if dpkg-query -W -f='${Status}\n' libwebkit2gtk-4.1-dev 2>/dev/null | grep -q 'install ok'; then
        fail "WebKitGTK's development package is installed"
    fi
    [ ! -e /usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so ] || fail "libwebkit2gtk-4.1.so (a development link) exists"
    dpkg-query -W -f='${Status}\n' libwebkit2gtk-4.1-0 | grep -q 'install ok' || fail "WebKitGTK's runtime is not installed"
}

# What of Ambrel is on the system outside the check folder and the test's homes.
leftovers() {
    find / -xdev \( -path /check -o -path /proc -o -path /home -o -path /root -o -path /tmp \) -prune -o \
        \( -iname '*ambrel*' -o -iname '*vemoaudio*' \) -print 2>/dev/null | sort
}

step "Debian $(cat /etc/debian_version)"
apt_get update
before=$(leftovers)
[ -z "$before" ] || fail "the clean root already holds: $before"

# --- the Debian package -------------------------------------------------------
apt_get install "$deb"
dpkg-query -W -f='${Status} ${Version}\n' ambrel | grep -q 'install ok installed' || fail "ambrel is not installed"
step "apt installed $(dpkg-query -W -f='${Package} ${Version}' ambrel) with $(grep -c '^Setting up' "$out/apt.log") packages"
no_webkit_development_files
# The test's own tools, after the package's dependencies have proved enough.
apt_get install --no-install-recommends lilv-utils xvfb xauth
check_plugin deb /usr/lib/vst3/Ambrel.vst3 /usr/lib/lv2/Ambrel.lv2 as_root_user /check/home/root/run
said=$(as_root_user ambrel-host --version)
[ "$said" = "ambrel-host $version" ] || fail "ambrel-host --version says $said"
step "deb: ambrel-host --version: $said"

apt_get purge ambrel
left=$(leftovers)
[ -z "$left" ] || fail "left after apt purge: $left"
step "apt purged ambrel; nothing of it is left"

# --- the portable archive, as an ordinary user -----------------------------------
echo 'tester:x:1000:1000::/home/tester:/bin/sh' >> /etc/passwd
echo 'tester:x:1000:' >> /etc/group
mkdir -p /home/tester
chown 1000:1000 /home/tester
as_tester mkdir /home/tester/download
as_tester tar -xzf "$tarball" -C /home/tester/download
home_before=$(cd /home/tester && find . -path ./download -prune -o -print | sort)
folder=$(ls -d /home/tester/download/ambrel-*)
as_tester "$folder/install.sh" > "$out/install.txt" 2>&1 || { cat "$out/install.txt"; fail "install.sh"; }
sed 's/^/in-root:   | /' "$out/install.txt"
grep -q '^Installed Ambrel' "$out/install.txt" || fail "install.sh did not say what it installed"
grep -q 'WebKitGTK 4.1 is not installed' "$out/install.txt" && fail "install.sh misses the WebKitGTK that is installed"
[ -z "$(leftovers)" ] || fail "install.sh wrote outside the user's home: $(leftovers)"
check_plugin tar /home/tester/.vst3/Ambrel.vst3 /home/tester/.lv2/Ambrel.lv2 as_tester_user /home/tester/run
as_tester "$folder/install.sh" --uninstall > "$out/uninstall.txt" 2>&1 || { cat "$out/uninstall.txt"; fail "install.sh --uninstall"; }
sed 's/^/in-root:   | /' "$out/uninstall.txt"
home_after=$(cd /home/tester && find . -path ./download -prune -o -print | sort)
[ "$home_before" = "$home_after" ] ||
    fail "left in the home after --uninstall: $(printf '%s\n' "$home_after" | grep -vxF "$home_before" | tr '\n' ' ')"
step "install.sh --uninstall left the home as it was"

# For every user: under /usr/local, where hosts look too.
"$folder/install.sh" --system > "$out/install-system.txt" 2>&1 || { cat "$out/install-system.txt"; fail "install.sh --system"; }
[ -x /usr/local/bin/ambrel ] && [ -f /usr/local/lib/vst3/Ambrel.vst3/Contents/x86_64-linux/Ambrel.so ] ||
    fail "install.sh --system did not install under /usr/local"
as_root_user lv2ls | grep -qx 'urn:vemo-audio:ambrel' || fail "lv2ls does not list the LV2 in /usr/local/lib/lv2"
as_root_user ambrel-host info /usr/local/lib/vst3/Ambrel.vst3 > "$out/info-system.txt" 2>&1 ||
    { cat "$out/info-system.txt"; fail "ambrel-host info on /usr/local/lib/vst3/Ambrel.vst3"; }
rm -rf /check/home/root/run
"$folder/install.sh" --system --uninstall > /dev/null
left=$(leftovers)
[ -z "$left" ] || fail "left after install.sh --system --uninstall: $left"
step "install.sh --system: /usr/local, found by lv2ls and the host; --uninstall left nothing"

# Without WebKitGTK, install.sh says so in plain words.
apt_get purge libwebkit2gtk-4.1-0
as_tester "$folder/install.sh" > "$out/install-no-webkit.txt" 2>&1 || { cat "$out/install-no-webkit.txt"; fail "install.sh"; }
grep -q 'WebKitGTK 4.1 is not installed' "$out/install-no-webkit.txt" || fail "install.sh did not miss WebKitGTK"
step "install.sh without WebKitGTK: $(grep 'WebKitGTK 4.1 is not installed' "$out/install-no-webkit.txt")"
as_tester "$folder/install.sh" --uninstall > /dev/null
step "passed"
