#!/usr/bin/env bash
# Installs Hamonera into a scratch prefix the way a desktop program is installed and checks the
# result: the program and its pictures in one folder, the launcher link on the PATH, the menu entry,
# the icons and the software-centre description; then starts the installed launcher headless, with
# a private sound server that plays into a null sink, and waits until the program has built its
# first screen from the pictures beside it.
#
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR PROJECT_VERSION
#
# Exits 77 (skipped) after the file checks when pulseaudio or strace is missing.
set -uo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/sound_server.sh"

cmake=$1
build=$2
source=$3
version=$4

app_id=io.github.hamonera.Hamonera
# The button faces are the JPEGs of pictures/ (with their @2x versions); the first screen shows
# the normal ones (21.jpg..28.jpg), a chosen button its selected one (31.jpg..38.jpg).
faces=()
normal_faces=()
for f in "$source"/pictures/*.jpg; do
    n=$(basename "$f" .jpg)
    faces+=("$n")
    case "$n" in 2?) normal_faces+=("$n") ;; esac
done
[ ${#faces[@]} -gt 0 ] || { echo "install_test: no button faces in $source/pictures" >&2; exit 1; }

failures=0
bad() {
    echo "install_test: $*" >&2
    failures=$((failures + 1))
}

scratch=$(mktemp -d)
scratch=$(realpath "$scratch")
group= # process group of the traced program
pulse=
cleanup() {
    if [ -n "$group" ] && kill -TERM -- "-$group" 2>/dev/null; then
        for _ in $(seq 20); do
            kill -0 "$group" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL -- "-$group" 2>/dev/null
    fi
    [ -n "$pulse" ] && kill "$pulse" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

prefix=$scratch/prefix
if ! "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    echo "install_test: cmake --install failed" >&2
    exit 1
fi

# The program, its sound module and its pictures, together.
libdir=$prefix/lib/hamonera
[ -f "$libdir/hamonera" ] && [ -x "$libdir/hamonera" ] || bad "no executable $libdir/hamonera"
[ -f "$libdir/libhamonera-sound.so" ] || bad "no sound module $libdir/libhamonera-sound.so"
for n in "${faces[@]}"; do
    cmp -s "$source/pictures/$n.jpg" "$libdir/$n.jpg" || bad "$libdir/$n.jpg differs from pictures/$n.jpg"
done
installed_faces=$(cd "$libdir" && find . -mindepth 1 -name '*.jpg' | wc -l)
[ "$installed_faces" -eq ${#faces[@]} ] || bad "$installed_faces pictures in $libdir, not ${#faces[@]}"
extra=$(find "$libdir" -mindepth 1 ! -name hamonera ! -name libhamonera-sound.so ! -name '*.jpg')
[ -z "$extra" ] && [ "$(find "$prefix/lib" -mindepth 1 -maxdepth 1)" = "$libdir" ] ||
    bad "unexpected files under lib/: $extra"

# The launcher: a relative link that resolves to the program.
launcher=$prefix/bin/hamonera
if [ ! -L "$launcher" ]; then
    bad "$launcher is not a symbolic link"
else
    [ "$(readlink "$launcher")" = ../lib/hamonera/hamonera ] || bad "bin/hamonera -> $(readlink "$launcher")"
    [ "$(realpath "$launcher" 2>/dev/null)" = "$libdir/hamonera" ] || bad "bin/hamonera does not resolve to the program"
fi

# The icons: each PNG has the size its folder says; the scalable one is an SVG.
png_size() { # width x height from the PNG header
    local b
    read -ra b < <(od -An -tu1 -j16 -N8 "$1")
    echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}
icons=$prefix/share/icons/hicolor
for size in 16 32 48 256; do
    icon=$icons/${size}x$size/apps/$app_id.png
    if [ ! -f "$icon" ]; then
        bad "no icon $icon"
    elif [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' ')" != 89504e470d0a1a0a ]; then
        bad "$icon is not a PNG"
    elif [ "$(png_size "$icon")" != "${size}x$size" ]; then
        bad "$icon is $(png_size "$icon"), not ${size}x$size"
    fi
done
grep -q '<svg' "$icons/scalable/apps/$app_id.svg" 2>/dev/null || bad "no scalable SVG icon"

# The menu entry.
desktop=$prefix/share/applications/$app_id.desktop
key() { awk -v k="$1" 'index($0, k "=") == 1 { print substr($0, length(k) + 2); exit }' "$desktop"; }
if [ ! -f "$desktop" ]; then
    bad "no desktop entry $desktop"
else
    while IFS='|' read -r k want; do
        [ "$(key "$k")" = "$want" ] || bad "desktop entry: $k=$(key "$k"), expected $want"
    done <<EOF
Type|Application
Name|Hamonera
Name[ja]|ハモネラ
Exec|hamonera
Icon|$app_id
Categories|Education;Music;
Terminal|false
EOF
    [ -n "$(key Comment)" ] && [ -n "$(key 'Comment[ja]')" ] || bad "desktop entry: Comment or Comment[ja] missing"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$desktop" || bad "desktop-file-validate rejects the desktop entry"
    else
        echo "install_test: desktop-file-validate not installed, desktop entry not validated"
    fi
fi

# The software-centre description.
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
if [ ! -f "$metainfo" ]; then
    bad "no metainfo $metainfo"
else
    for want in "<id>$app_id</id>" "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
        "<project_license>MIT</project_license>" "<metadata_license>CC0-1.0</metadata_license>" \
        "<binary>hamonera</binary>" "<release version=\"$version\""; do
        grep -qF "$want" "$metainfo" || bad "metainfo lacks $want"
    done
    if command -v appstreamcli >/dev/null; then
        appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.log" 2>&1 ||
            {
                cat "$scratch/appstream.log" >&2
                bad "appstreamcli rejects the metainfo"
            }
    else
        echo "install_test: appstreamcli not installed, metainfo not validated"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "install_test: $failures problem(s) in the installed files" >&2
    exit 1
fi

for tool in pulseaudio strace; do
    if ! command -v "$tool" >/dev/null; then
        echo "install_test: $tool not installed, the installed program is not started"
        exit 77
    fi
done

# A private sound server playing into a null sink, so that the program finds a MIDI output and
# builds its first screen.
rt=$scratch/rt
sound_server_start "$rt" "$scratch/pulse.log"
pulse=$!
if ! sound_server_wait "$rt"; then
    cat "$scratch/pulse.log" >&2
    echo "install_test: the sound server did not start" >&2
    exit 1
fi

# The installed launcher, traced in a process group of its own so that it goes with the tracer.
# Each thread's calls go to a file of their own (-ff): in one shared file a call that another
# thread interrupts is split over an "<unfinished ...>" and a "resumed>" line. Its session bus is
# an address where none listens, so that libdbus does not start one itself.
trace=$scratch/trace
mkdir "$trace"
setsid env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$rt" HOME="$rt" \
    PULSE_SERVER="unix:$rt/native" DBUS_SESSION_BUS_ADDRESS="unix:path=$rt/no-session-bus" \
    strace -f -ff -qq -e trace=openat -o "$trace/openat" "$launcher" \
    >"$scratch/program.log" 2>&1 &
group=$!

# grep reads the files itself: behind a pipe, its early exit on a match would fail the pipe.
opened() { grep -qhE "^openat\([^,]*, \"$1\", [^)]*\) = [0-9]+$" "$trace"/openat.* 2>/dev/null; }
first_screen() {
    local n
    for n in "${normal_faces[@]}"; do
        opened "$libdir/$n\.jpg" || return 1
    done
}
soundfont() { opened '[^"]*\.sf2'; }
# Its stream opens on the first note; until then the program is a client of the server.
stream() {
    ! command -v pactl >/dev/null ||
        [[ "$(PULSE_SERVER="unix:$rt/native" pactl list clients 2>/dev/null)" == *'application.name = "Hamonera"'* ]]
}
# The pictures, the soundfont and the server connection each come on their own thread's time
# (the synthesizer starts beside the window's construction): all three are waited for.
for _ in $(seq 600); do
    first_screen && soundfont && stream && break
    kill -0 "$group" 2>/dev/null || break
    sleep 0.1
done
sleep 1 # the rest of the first screen, and the window shown

show_logs() {
    echo "--- program output" >&2
    cat "$scratch/program.log" >&2
    echo "--- pictures opened" >&2
    grep -hE '\.jpg"' "$trace"/openat.* >&2
    echo "--- sound server" >&2
    tail -n 20 "$scratch/pulse.log" >&2
    echo "--- machine: load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
}
if ! first_screen; then
    show_logs
    echo "install_test: the installed program did not read its pictures from $libdir within 60 s" >&2
    exit 1
fi
if ! kill -0 "$group" 2>/dev/null; then
    show_logs
    echo "install_test: the installed program ended after building its first screen" >&2
    exit 1
fi
soundfont || bad "the installed program loaded no soundfont within 60 s"
stream || bad "the installed program is not connected to the sound server within 60 s"
if [ "$failures" -ne 0 ]; then
    show_logs
    exit 1
fi
echo "install_test: installed files in place, first screen built from the installed pictures"
exit 0
