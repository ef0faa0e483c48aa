#!/usr/bin/env bash
# Runs every benchmark program found in a build folder and prints one table: each figure beside
# its anchor and goal, and whether the goal is met. Builds nothing: build first with
#   cmake --build <build-dir>
#
#   bash bench/run_all.sh [build-dir] [--quick]
#
# Each benchmark prints its own report and, for the table, one line per figure:
#   FIGURE <name>|<value>|<unit>|<anchor>|<goal>
# where goal is empty (a figure to read, no goal) or "<=N" / ">=N" on the value. The full reports
# are kept in <build-dir>/bench-results/.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=""
quick=()
for arg in "$@"; do
  case "$arg" in
    --quick) quick=(--quick) ;;
    -h | --help)
      sed -n '2,12p' "$0"
      exit 0
      ;;
    *) build=$arg ;;
  esac
done
build=${build:-$here/../build}
if [ ! -d "$build" ]; then
  echo "run_all: no build folder $build" >&2
  exit 2
fi
build=$(cd "$build" && pwd)
results=$build/bench-results
mkdir -p "$results"

# name, then how to run it; a program that is not there is skipped.
benches=(wait_bench redraw_bench startup_bench audio_bench)
# Where PipeWire and WirePlumber are installed, the sound figures are taken through PipeWire too
# (as on a GNOME desktop): through the program's own PipeWire stream, and through PipeWire's
# PulseAudio service; a quick run takes only the idle machine there.
if command -v pipewire >/dev/null && command -v wireplumber >/dev/null &&
  command -v dbus-daemon >/dev/null; then
  benches+=(audio_bench_pipewire audio_bench_pipewire_pulse)
fi

figures=$results/figures.txt
: >"$figures"
skipped=()
failed=()
for name in "${benches[@]}"; do
  program=$build/bench/${name%%_pipewire*}
  args=("${quick[@]}")
  if [ ! -x "$program" ]; then
    skipped+=("$name")
    continue
  fi
  env=()
  label=""
  # The redraw needs a Qt platform but no display.
  [ "$name" = redraw_bench ] && env=(QT_QPA_PLATFORM=offscreen)
  case "$name" in
    audio_bench_pipewire)
      env=(HAMONERA_TEST_SOUND_SERVER=pipewire)
      label="through PipeWire: "
      ;;
    audio_bench_pipewire_pulse)
      env=(HAMONERA_TEST_SOUND_SERVER=pipewire HAMONERA_AUDIO_STREAM=pulseaudio)
      label="through pipewire-pulse: "
      ;;
  esac
  if [ "${name#audio_bench_pipewire}" != "$name" ] && [ ${#quick[@]} -gt 0 ]; then
    args+=(--only idle)
  fi
  printf 'running %-20s ' "$name" >&2
  start=$(date +%s)
  env "${env[@]}" "$program" "${args[@]}" >"$results/$name.txt" 2>"$results/$name.err"
  status=$?
  printf '%4d s%s\n' $(($(date +%s) - start)) "$([ $status -ne 0 ] && echo "  (exit $status)")" >&2
  [ $status -ne 0 ] && failed+=("$name")
  grep '^FIGURE ' "$results/$name.txt" | sed "s/^FIGURE /$name|$label/" >>"$figures"
done

echo
awk -F'|' '
  function met(value, goal,   bound) {
    if (goal == "") return "-"
    bound = substr(goal, 3) + 0
    if (substr(goal, 1, 2) == "<=") return (value + 0 <= bound) ? "yes" : "NO"
    if (substr(goal, 1, 2) == ">=") return (value + 0 >= bound) ? "yes" : "NO"
    return "?"
  }
  {
    n++
    name[n] = $2; ours[n] = $3 " " $4
    against[n] = $5
    if ($6 != "") against[n] = against[n] (against[n] != "" ? "; " : "") "goal " $6 ($4 != "x" ? " " $4 : "")
    ok[n] = met($3, $6)
    if (length(name[n]) > w1) w1 = length(name[n])
    if (length(ours[n]) > w2) w2 = length(ours[n])
    if (length(against[n]) > w3) w3 = length(against[n])
  }
  END {
    if (w1 < 6) w1 = 6; if (w2 < 4) w2 = 4; if (w3 < 12) w3 = 12
    printf "%-" w1 "s | %" w2 "s | %-" w3 "s | %s\n", "figure", "ours", "anchor/goal", "met?"
    line = ""; for (i = 0; i < w1 + w2 + w3 + 15; i++) line = line "-"; print line
    for (i = 1; i <= n; i++)
      printf "%-" w1 "s | %" w2 "s | %-" w3 "s | %s\n", name[i], ours[i], against[i], ok[i]
  }' "$figures"

echo
[ ${#skipped[@]} -gt 0 ] && echo "not built, skipped: ${skipped[*]}"
[ ${#failed[@]} -gt 0 ] && echo "ended with an error: ${failed[*]} (see $results/<name>.err)"
echo "full reports: $results/"
[ ${#failed[@]} -eq 0 ]
