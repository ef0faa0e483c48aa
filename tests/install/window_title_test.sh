#!/usr/bin/env bash
# The window's title and the program's Japanese messages as the desktop and the terminal get them,
# whatever locale the program is started in: no locale at all (as on minimal systems and in
# containers), the POSIX locale, and C.UTF-8. For each, the program is started on a virtual X
# display with a private sound server, from a folder with a Japanese name and without its
# pictures, and then:
#   - its window, found by the program's process id, has the title "ハモネラ　by n.Aosora" in
#     _NET_WM_NAME and in WM_NAME, exactly, as xprop reads them;
#   - its message about a picture it cannot read names the picture's path in UTF-8.
#
#   window_title_test.sh PROGRAM
#
# Exits 77 (skipped) when Xvfb, xprop, xwininfo or pulseaudio is missing.
set -uo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/sound_server.sh"

program=$1
title='ハモネラ　by n.Aosora'

for tool in Xvfb xprop xwininfo pulseaudio; do
    if ! command -v "$tool" >/dev/null; then
        echo "window_title_test: $tool not installed, the window's title is not checked"
        exit 77
    fi
done

scratch=$(mktemp -d)
scratch=$(realpath "$scratch")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
bad() {
    echo "window_title_test: $*" >&2
    failures=$((failures + 1))
}
machine() { echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"; }

# The program with its sound module, which it loads from its own folder, and without its
# pictures, in a folder with a Japanese name: it reports each picture it cannot read.
folder=$scratch/ハモネラの試験
mkdir "$folder"
cp "$program" "$folder/hamonera"
cp "$(dirname "$program")/libhamonera-sound.so" "$folder/"

# A private sound server with a null sink, so that the program finds a MIDI output and shows its
# main window rather than the message that there is none.
rt=$scratch/rt
sound_server_start "$rt" "$scratch/pulse.log"
pids+=($!)

# A virtual display on a free number, which Xvfb picks and writes to the pipe; kept as it is when
# a program leaves (-noreset), so that the next one finds it.
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1400x800x24 -nolisten tcp -noreset 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
display=
read -r -t 30 display <"$scratch/display"
if [ -z "$display" ]; then
    cat "$scratch/xvfb.log" >&2
    echo "window_title_test: Xvfb did not start ($(machine))" >&2
    exit 1
fi
export DISPLAY=:$display
if ! sound_server_wait "$rt"; then
    cat "$scratch/pulse.log" >&2
    echo "window_title_test: the sound server did not start ($(machine))" >&2
    exit 1
fi

# The visible top-level window of a process, by its _NET_WM_PID.
window_of() {
    local id
    for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ { print $1 }'); do
        [[ "$(xwininfo -id "$id" 2>/dev/null)" == *"Map State: IsViewable"* ]] || continue
        if [ "$(xprop -id "$id" _NET_WM_PID 2>/dev/null | awk '{ print $3 }')" = "$1" ]; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
# A text property as xprop decodes it in a UTF-8 locale, without its quotes.
property() {
    LC_ALL=C.UTF-8 xprop -id "$1" "$2" 2>/dev/null | sed -n 's/^[^=]* = "\(.*\)"$/\1/p'
}

for locale in none C C.UTF-8; do
    settings=(-u LANG -u LANGUAGE -u LC_ALL -u WAYLAND_DISPLAY)
    for name in $(env | sed -n 's/^\(LC_[A-Z_]*\)=.*/\1/p'); do
        settings+=(-u "$name")
    done
    [ "$locale" = none ] || settings+=(LANG="$locale")
    log=$scratch/program-$locale.log
    # The session bus is an address where none listens: with none given, libdbus starts one
    # itself (X11 autolaunch) by forking from the program's D-Bus thread. Once, under the
    # sanitizers on a loaded machine, the window never appeared and such a child was left
    # behind, hanging in a lock, long after the program was killed.
    env "${settings[@]}" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$rt" HOME="$rt" \
        PULSE_SERVER="unix:$rt/native" DBUS_SESSION_BUS_ADDRESS="unix:path=$rt/no-session-bus" \
        "$folder/hamonera" >"$log" 2>&1 &
    pid=$!
    pids+=("$pid")
    # Waited for by the clock, not by a count of looks: on a loaded machine each look at the
    # windows takes a while, and the sanitized program takes seconds to map its window.
    window=
    deadline=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$deadline" ]; do
        window=$(window_of "$pid") && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        cat "$log" >&2
        bad "locale $locale: no window of the program appeared ($(machine))"
        kill "$pid" 2>/dev/null
        continue
    fi
    for prop in _NET_WM_NAME WM_NAME; do
        got=$(property "$window" "$prop")
        [ "$got" = "$title" ] || bad "locale $locale: $prop is \"$got\", expected \"$title\""
    done
    want="hamonera: cannot read picture $folder/21.jpg"
    grep -qxF "$want" "$log" || {
        cat "$log" >&2
        bad "locale $locale: the program did not report \"$want\""
    }
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
done

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "window_title_test: the title \"$title\" and the program's messages are right in every locale"
