#!/usr/bin/env bash
# Makes the Debian package from a build and checks that it can start where it is installed: every
# library the packaged program and its sound module link is found, through the package that ships it, among the
# package's declared dependencies; the soundfont and the fonts the program opens are declared too.
# Then checks that no package is made when its library dependencies would not be computed.
#
#   package_test.sh CPACK BUILD_DIR
#
# Exits 77 (skipped) when dpkg-shlibdeps, file, dpkg-deb or objdump is missing.
set -uo pipefail

cpack=$1
build=$2

for tool in dpkg-shlibdeps file dpkg-deb dpkg-query objdump ldd; do
    if ! command -v "$tool" >/dev/null; then
        echo "package_test: $tool not installed, the package is not checked"
        exit 77
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
bad() {
    echo "package_test: $*" >&2
    failures=$((failures + 1))
}

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "package_test: cpack failed" >&2
    exit 1
fi
deb=$(ls "$scratch"/out/hamonera_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
    cat "$scratch/cpack.log" >&2
    echo "package_test: cpack made no .deb" >&2
    exit 1
fi

# The declared dependencies, one package name a line (alternatives each on its own line).
depends=$(dpkg-deb -f "$deb" Depends)
declared() {
    grep -qxF "$1" <<<"$(echo "$depends" | tr ',|' '\n\n' | sed 's/([^)]*)//; s/[[:space:]]//g')"
}

# The packaged program and its sound module, and what each links.
mkdir "$scratch/root"
dpkg-deb -x "$deb" "$scratch/root"
program=$scratch/root/usr/lib/hamonera/hamonera
module=$scratch/root/usr/lib/hamonera/libhamonera-sound.so
needed=
for file in "$program" "$module"; do
    name=${file#"$scratch/root/"}
    if [ ! -f "$file" ]; then
        bad "the package has no $name"
        continue
    fi
    links=$(objdump -p "$file" | awk '$1 == "NEEDED" { print $2 }')
    [ -n "$links" ] || bad "objdump finds no library that $name links"
    needed="$needed $links"
    for lib in $links; do
        # "libx.so.N => /path (address)", or "/path/ld-linux.so.N (address)" for the loader.
        path=$(ldd "$file" | awk -v l="$lib" '
            $1 == l && $2 == "=>" { print $3; exit }
            { n = split($1, part, "/"); if (n > 1 && part[n] == l) { print $1; exit } }')
        if [ -z "$path" ] || [ "$path" = "not" ]; then
            bad "$lib, which $name links, is not found on this machine"
            continue
        fi
        # The package that ships it; on a merged /usr the package may name the other path. Lines
        # about a diversion ("diversion by libc6 from: ...", as Debian 13 has for the loader)
        # name no owner.
        owner=
        for candidate in "$path" "$(realpath "$path")" "${path#/usr}" "/usr$path"; do
            owner=$(dpkg-query -S "$candidate" 2>/dev/null | grep -v '^diversion by ' | head -n 1 |
                cut -d: -f1) && [ -n "$owner" ] && break
        done
        if [ -z "$owner" ]; then
            bad "no installed package ships $path ($lib)"
        elif ! declared "$owner"; then
            bad "$name links $lib from $owner, which the package does not depend on"
        fi
    done
done
[ ! -f "$program" ] || [ -x "$program" ] || bad "usr/lib/hamonera/hamonera is not executable"
for want in "fluid-soundfont-gm" "fonts-ipafont-gothic" "fonts-ipafont-mincho"; do
    declared "$want" || bad "the package does not depend on $want, which the program opens"
done

# With the library dependencies switched off, cpack fails and leaves no package.
if "$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/off" -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF \
    >"$scratch/off.log" 2>&1; then
    bad "cpack made a package without computing its library dependencies"
fi
ls "$scratch"/off/*.deb >/dev/null 2>&1 && bad "a package without computed dependencies was left: $(ls "$scratch"/off/*.deb)"

if [ "$failures" -ne 0 ]; then
    echo "--- Depends: $depends" >&2
    exit 1
fi
echo "package_test: $(basename "$deb") depends on every library the program and its sound module link ($(echo "$needed" | tr ' ' '\n' | sort -u | grep -c .))"
