#!/bin/sh
# Installs Ambrel @VERSION@ from this folder, says what it did and what is
# missing, and removes exactly that again with --uninstall.
#
#   ./install.sh                  for you: ~/.vst3, ~/.lv2, ~/.local/bin, ~/.local/share
#   ./install.sh --system         for everyone: /usr/local/lib/vst3, /usr/local/lib/lv2,
#                                 /usr/local/bin, /usr/local/share (as root)
#   ./install.sh --uninstall [--system]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
system=0
uninstall=0
for arg in "$@"; do
    case $arg in
        --system) system=1 ;;
        --uninstall) uninstall=1 ;;
        -h|--help) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "install.sh: unknown option $arg (try --help)" >&2; exit 2 ;;
    esac
done

if [ "$system" = 1 ]; then
    vst3=/usr/local/lib/vst3
    lv2=/usr/local/lib/lv2
    bin=/usr/local/bin
    share=/usr/local/share
    if [ "$(id -u)" != 0 ]; then
        echo "install.sh: --system writes to /usr/local: run it as root (sudo ./install.sh --system)" >&2
        exit 1
    fi
else
    [ -n "${HOME:-}" ] || { echo "install.sh: HOME is not set" >&2; exit 1; }
    vst3=$HOME/.vst3
    lv2=$HOME/.lv2
    bin=$HOME/.local/bin
    share=${XDG_DATA_HOME:-$HOME/.local/share}
fi
# What was installed, one path a line, so that --uninstall removes only that.
record=$share/ambrel/installed-files

# The record lists files and bundles, and the folders this script made (with a
# trailing slash, before what went into them).
remove_recorded() {
    [ -f "$record" ] || return 0
    while IFS= read -r path; do
        case $path in
            */) ;;
            */Ambrel.vst3|*/Ambrel.lv2) rm -rf "$path" ;;
            ?*) rm -f "$path" ;;
        esac
    done < "$record"
    # Folders it made go too when they are empty, the deepest first.
    folders=$(grep '/$' "$record" | sort -r)
    rm -f "$record"
    printf '%s\n' "$folders" | while IFS= read -r dir; do
        [ -z "$dir" ] || rmdir "$dir" 2>/dev/null || true
    done
}

# The menu entry names no file types, so only the icon cache may need a
# refresh (where the icon theme has one).
refresh_desktop() {
    command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "$share/icons/hicolor/index.theme" ] &&
        gtk-update-icon-cache -q -t "$share/icons/hicolor" 2>/dev/null || true
}

if [ "$uninstall" = 1 ]; then
    if [ ! -f "$record" ]; then
        echo "Ambrel is not installed in $share (no $record)."
        exit 0
    fi
    count=$(grep -vc '/$' "$record" || true)
    remove_recorded
    refresh_desktop
    echo "Removed Ambrel: $count files and bundles listed in $record."
    exit 0
fi

# An earlier copy goes first, so that nothing of it survives inside the bundles.
remove_recorded

# The record's own folder, and those above it that this makes, come first.
folders=$(d=$share/ambrel; while [ ! -d "$d" ]; do printf '%s/\n' "$d"; d=$(dirname "$d"); done)
mkdir -p "$share/ambrel"
printf '%s\n' "$folders" | grep . > "$record" || true
make_folder() { # FOLDER: make it and its parents, noting each one made
    [ -d "$1" ] && return 0
    make_folder "$(dirname "$1")"
    mkdir "$1"
    printf '%s/\n' "$1" >> "$record"
}
put() { # SOURCE DESTINATION: copy one file or bundle and note it
    make_folder "$(dirname "$2")"
    rm -rf "$2"
    cp -R "$1" "$2"
    printf '%s\n' "$2" >> "$record"
}
put "$here/lib/vst3/Ambrel.vst3" "$vst3/Ambrel.vst3"
put "$here/lib/lv2/Ambrel.lv2" "$lv2/Ambrel.lv2"
put "$here/bin/ambrel" "$bin/ambrel"
put "$here/bin/ambrel-host" "$bin/ambrel-host"
(cd "$here/share" && find icons metainfo man doc -type f) | sort | while IFS= read -r f; do
    put "$here/share/$f" "$share/$f"
done
# The menu entry starts the app by its full path: ~/.local/bin is not on every PATH.
desktop=$share/applications/com.vemoaudio.ambrel.desktop
make_folder "$share/applications"
sed "s|^Exec=ambrel\$|Exec=\"$bin/ambrel\"|" "$here/share/applications/com.vemoaudio.ambrel.desktop" > "$desktop"
printf '%s\n' "$desktop" >> "$record"
refresh_desktop

cat <<EOF
Installed Ambrel @VERSION@:
  VST3 plug-in    $vst3/Ambrel.vst3
  LV2 plug-in     $lv2/Ambrel.lv2
  standalone app  $bin/ambrel
  host tool       $bin/ambrel-host
  menu entry      $desktop
  (icons, manual pages and the licence under $share; the list is in $record)
EOF

# What the plug-in needs from the system: every library it links, and
# WebKitGTK, which its window loads when it opens.
missing=$(for f in "$bin/ambrel" "$bin/ambrel-host" "$vst3/Ambrel.vst3/Contents/x86_64-linux/Ambrel.so" \
    "$lv2/Ambrel.lv2/libAmbrel.so"; do
    ldd "$f" 2>/dev/null | awk '/not found/ { print $1 }'
done | sort -u)
if [ -n "$missing" ]; then
    echo
    echo "Missing libraries: Ambrel will not load until they are installed:"
    for lib in $missing; do echo "  $lib"; done
    echo "Install them with your distribution's package manager (on Debian and Ubuntu the"
    echo ".deb package brings them by itself)."
fi
if ! { ldconfig -p 2>/dev/null || /sbin/ldconfig -p 2>/dev/null; } | grep -q 'libwebkit2gtk-4\.1\.so\.0'; then
    echo
    echo "WebKitGTK 4.1 is not installed. The plug-in works without it, but its window only"
    echo "says what to install. Install it for the full window: Debian and Ubuntu"
    echo "libwebkit2gtk-4.1-0, Fedora webkit2gtk4.1, Arch webkit2gtk-4.1, openSUSE"
    echo "libwebkit2gtk-4_1-0."
fi
case ":${PATH:-}:" in
    *":$bin:"*) ;;
    *) echo; echo "Note: $bin is not on your PATH; start the app from the menu or as $bin/ambrel." ;;
esac
if [ "$system" = 0 ] && [ -e /usr/lib/lv2/Ambrel.lv2 ]; then
    echo
    echo "Note: Ambrel is also installed system-wide (/usr/lib/lv2); hosts may show it twice."
fi
