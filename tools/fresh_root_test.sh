#!/usr/bin/env bash
# Runs the README's test command (bash tools/setup.sh test), then its package command, as a new
# user would on a fresh minimal Debian system of another release: a root made by mmdebstrap
# (minbase) from this machine's own Debian mirror, a normal user who may use sudo, no locale set,
# and the checkout's files as they are committed. Exits with the first failing command's status.
#
# The user may also run threads real-time, as a desktop's RealtimeKit lets its sound programs: the
# tests' sound servers and recorder then keep their deadlines on a busy machine, as they do on a
# desktop. A minimal root has no RealtimeKit and a normal user's real-time limit is 0, so the user
# is given CAP_SYS_NICE alone, as an ambient capability that passes to every program it starts.
#
#   bash tools/fresh_root_test.sh [SUITE]     SUITE: a Debian release name, trixie by default
#
# Needs root (it makes the root and mounts /proc, /sys and /dev into it) and mmdebstrap, which
# it installs when missing. The root is removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

suite=${1:-trixie}
if [ "$(id -u)" -ne 0 ]; then
    echo "fresh_root_test: making a root needs root" >&2
    exit 2
fi
if ! command -v mmdebstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends mmdebstrap
fi

# The mirror this machine's own Debian packages come from.
mirror=$(sed -n 's/^URIs: *\([^ ]*debian\)\/*$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
    head -n 1)
if [ -z "$mirror" ]; then
    mirror=$(awk '$1 == "deb" && $2 ~ /debian\/?$/ { print $2; exit }' /etc/apt/sources.list \
        2>/dev/null || true)
fi
mirror=${mirror:-http://deb.debian.org/debian}

root=$(mktemp -d /tmp/hamonera-root.XXXXXX)
mounted=()
cleanup() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -l "${mounted[$i]}" 2>/dev/null || true
    done
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT

echo "fresh_root_test: a minimal Debian $suite from $mirror"
mmdebstrap --variant=minbase --include=ca-certificates,sudo "$suite" "$root" "$mirror" \
    >"$root.log" 2>&1 || {
    cat "$root.log" >&2
    rm -f "$root.log"
    echo "fresh_root_test: mmdebstrap could not make the root" >&2
    exit 1
}
rm -f "$root.log"
cp /etc/resolv.conf "$root/etc/resolv.conf"
for fs in proc sys dev dev/pts; do
    mkdir -p "$root/$fs"
    mount --bind "/$fs" "$root/$fs"
    mounted+=("$root/$fs")
done

# A normal user, whose sudo asks no password: nothing answers a prompt here.
chroot "$root" useradd --create-home --shell /bin/bash pupil
echo 'pupil ALL=(ALL) NOPASSWD: ALL' >"$root/etc/sudoers.d/pupil"
chmod 440 "$root/etc/sudoers.d/pupil"
mkdir "$root/home/pupil/hamonera"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$root/home/pupil/hamonera"
chroot "$root" chown -R pupil:pupil /home/pupil/hamonera

# A login shell with a clean environment, as su - gives: no locale, as on a minimal system.
for mode in test package; do
    status=0
    chroot "$root" setpriv --reuid=pupil --regid=pupil --init-groups --reset-env \
        --inh-caps=+sys_nice --ambient-caps=+sys_nice \
        bash -l -c "cd ~/hamonera && bash tools/setup.sh $mode" || status=$?
    echo "fresh_root_test: bash tools/setup.sh $mode on Debian $suite exited with $status"
    [ "$status" -eq 0 ] || exit "$status"
done
