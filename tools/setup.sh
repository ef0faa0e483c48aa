#!/usr/bin/env bash
# Installs what Hamonera needs from the distribution's packages, builds it, and then either starts
# the program or runs the whole test suite.
#
#   bash tools/setup.sh run        build (Release) and start the program
#   bash tools/setup.sh test       build and run every test, headless
#   bash tools/setup.sh sanitize   the same tests built with AddressSanitizer + UBSan
set -euo pipefail

mode=${1:-run}
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev libfontconfig-dev libxcb1-dev
  libfluidsynth-dev librtmidi-dev
  fluid-soundfont-gm timgm6mb-soundfont
  fonts-ipafont-gothic fonts-ipafont-mincho
)
if [ "$mode" != run ]; then
  packages+=(libgtest-dev qt6-base-private-dev xvfb xauth pulseaudio pulseaudio-utils strace appstream desktop-file-utils dpkg-dev xdotool x11-apps x11-utils x11-xserver-utils openbox libxcb1-dev dbus at-spi2-core python3-pyatspi)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
werror=OFF
[ -n "${CI:-}" ] && werror=ON

case "$mode" in
  run)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DHAMONERA_TESTS=OFF \
      -DHAMONERA_BENCH=OFF -DHAMONERA_TOOLS=OFF
    cmake --build build -j "$jobs"
    exec build/hamonera
    ;;
  test | sanitize)
    dir=build
    extra=()
    if [ "$mode" = sanitize ]; then
      dir=build-sanitize
      extra=(-DHAMONERA_SANITIZE=ON)
      export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
      export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    fi
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHAMONERA_WERROR="$werror" \
      -DHAMONERA_TESTS=ON -DHAMONERA_BENCH=ON -DHAMONERA_TOOLS=OFF "${extra[@]}"
    cmake --build "$dir" -j "$jobs"
    export QT_QPA_PLATFORM=offscreen
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs"
    ;;
  *)
    echo "usage: $0 run|test|sanitize" >&2
    exit 2
    ;;
esac
