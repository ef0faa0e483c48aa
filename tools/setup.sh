#!/usr/bin/env bash
# Installs what Hamonera needs from the distribution's packages, builds it, and then either starts
# the program, runs the whole test suite or makes the Debian package. The builds are the presets
# of CMakePresets.json.
#
#   bash tools/setup.sh run        build (Release) and start the program
#   bash tools/setup.sh test       build and run every test, headless
#   bash tools/setup.sh sanitize   the same tests built with AddressSanitizer + UBSan
#   bash tools/setup.sh package    build the Debian package and say where it is
#   bash tools/setup.sh deps       install what building by hand and the tests need, build nothing
#   bash tools/setup.sh format     check every C++ file against .clang-format (clang-format 14)
#   bash tools/setup.sh list MODE  print the packages MODE needs, install nothing
#
# Only the packages that are missing are installed; when that needs root, sudo asks for the
# password once.
set -euo pipefail

mode=${1:-run}
cd "$(dirname "$0")/.."

# Building the program.
build_packages=(
  cmake ninja-build make g++ pkg-config
  qt6-base-dev libgl-dev libfontconfig-dev libxcb1-dev libpulse-dev libpipewire-0.3-dev
  libdbus-1-dev libfluidsynth-dev librtmidi-dev
)
# What the program needs when it runs.
run_packages=(
  qt6-qpa-plugins
  fluid-soundfont-gm timgm6mb-soundfont
  fonts-ipafont-gothic fonts-ipafont-mincho
)
# The tests: GoogleTest, a virtual display with its tools, a private sound server, the tools of
# the installation and package checks, the accessibility bus and the Orca screen reader.
test_packages=(
  libgtest-dev qt6-base-private-dev xvfb xauth x11-utils xdotool libxcb1-dev
  pulseaudio pulseaudio-utils
  # PipeWire for the sound tests through it: pipewire-bin holds the daemon, pw-dump and pw-cat
  # and no user service, and the tests run its PulseAudio service as the daemon with a
  # configuration of their own, so pipewire-pulse (whose package enables it for every user at the
  # next login, where it would take PulseAudio's place) is not installed. WirePlumber cannot be
  # had without the package pipewire: that enables PipeWire's own socket for every user, with
  # WirePlumber beside it, so that on a desktop that runs PulseAudio a program that asks for
  # PipeWire natively starts them, and WirePlumber may then contend with PulseAudio for the sound
  # card (Hamonera itself asks PulseAudio first and does not). Without them the tests through
  # PipeWire are skipped.
  pipewire-bin wireplumber
  strace appstream desktop-file-utils
  dpkg-dev file
  x11-apps x11-xserver-utils openbox dbus at-spi2-core python3-pyatspi
  orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng
  weston qt6-wayland  # a Wayland compositor, and Qt's Wayland platform for the program on it
)
# The Debian package: dpkg-shlibdeps (dpkg-dev) and file compute its dependencies.
package_packages=(dpkg-dev file)

needed() {
  case "$1" in
    run) echo "${build_packages[@]}" "${run_packages[@]}" ;;
    package) echo "${build_packages[@]}" "${package_packages[@]}" ;;
    test | sanitize | deps) echo "${build_packages[@]}" "${run_packages[@]}" "${test_packages[@]}" ;;
    format) echo clang-format git ;;
    *) return 1 ;;
  esac
}

usage() {
  sed -n '6,13p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

if [ "$mode" = list ]; then
  needed "${2:-}" | tr ' ' '\n' | sort -u | tr '\n' ' ' || usage
  echo
  exit 0
fi
packages=$(needed "$mode") || usage

missing=()
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    echo "(apt-get needs root: sudo may ask for your password)"
    sudo=(sudo)
  fi
  # Through env, so that sudo, which clears the environment, passes the front end on to debconf.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)

case "$mode" in
  deps)
    echo "Everything for building by hand and for the tests is installed."
    ;;
  format)
    unformatted=()
    while IFS= read -r -d '' file; do
      clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
    done < <(git ls-files -z -- '*.cpp' '*.h' '*.hpp' '*.cc')
    if [ ${#unformatted[@]} -gt 0 ]; then
      echo "Not formatted as .clang-format says ($(clang-format --version)):" >&2
      printf '  clang-format -i %s\n' "${unformatted[@]}" >&2
      exit 1
    fi
    echo "Every C++ file is formatted as .clang-format says."
    ;;
  run)
    cmake --preset release
    cmake --build --preset release -j "$jobs"
    exec build-release/hamonera
    ;;
  test | sanitize)
    preset=dev
    [ "$mode" = sanitize ] && preset=sanitize
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
    ;;
  package)
    cmake --preset package
    cmake --build --preset package -j "$jobs"
    cpack --preset package >build-package/cpack.log 2>&1 || {
      cat build-package/cpack.log >&2
      exit 1
    }
    deb=$(ls -t build-package/hamonera_*.deb | head -n 1)
    echo "The package: $PWD/$deb"
    echo "Install it with: sudo apt install ./$deb"
    ;;
esac
