#!/usr/bin/env bash
# Runs the real game on a private Xvfb server and measures what it costs the machine on the title
# and in a match: resident memory (the highest VmRSS seen) and processor use (the game's user and
# system time over the wall time), each against its target.
# Usage: scripts/footprint.sh [KELVARO_EXECUTABLE]
# Without an argument it builds the Release configuration in build-release/ and measures that game;
# with one it measures the given executable (its gpr/, sded/ and bsdm/ beside it), for instance an
# older build to compare with. KELVARO_SAMPLE_SECONDS sets the length of each sample (10 s);
# KELVARO_FOOTPRINT_SHOTS names a folder for a screenshot of each screen measured, to see that the
# keys reached it; KELVARO_FOOTPRINT_BACKGROUND picks the match's background by its number (0, the
# first, unless told), for the backgrounds differ in what a frame costs.
set -euo pipefail
cd "$(dirname "$0")/.."
sample_seconds=${KELVARO_SAMPLE_SECONDS:-10}
shots=${KELVARO_FOOTPRINT_SHOTS:-}
background=${KELVARO_FOOTPRINT_BACKGROUND:-0}
[[ "$background" =~ ^[0-9]+$ ]] || { echo "footprint: KELVARO_FOOTPRINT_BACKGROUND must be a number" >&2; exit 2; }
rss_target_mb=100
cpu_target_percent=5

if [ $# -ge 1 ]; then
  game=$(realpath "$1")
else
  scripts/deps.sh
  if [ -f build-release/CMakeCache.txt ]; then
    # An existing folder keeps the generator it was made with.
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release > /dev/null
  else
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVARO_TESTS=OFF > /dev/null
  fi
  cmake --build build-release --target kelvaro
  game=$(realpath build-release/kelvaro)
fi
[ -x "$game" ] || { echo "footprint: no executable at $game" >&2; exit 2; }

scratch=$(mktemp -d /tmp/kelvaro-footprint-XXXXXX)
server_pid=""
game_pid=""
finish() {
  if [ -n "$game_pid" ] && kill -0 "$game_pid" 2> /dev/null; then
    kill "$game_pid" 2> /dev/null || true
    wait "$game_pid" 2> /dev/null || true
  fi
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2> /dev/null; then
    kill "$server_pid" 2> /dev/null || true
    wait "$server_pid" 2> /dev/null || true
  fi
  rm -rf "$scratch"
}
trap finish EXIT

# Xvfb picks a free display number itself and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3> "$scratch/display" > /dev/null 2>&1 &
server_pid=$!
number=""
for _ in $(seq 100); do
  number=$(head -n 1 "$scratch/display" 2> /dev/null || true)
  [ -n "$number" ] && break
  kill -0 "$server_pid" 2> /dev/null || break
  sleep 0.1
done
[ -n "$number" ] || { echo "footprint: Xvfb did not start" >&2; exit 1; }

mkdir -p "$scratch/runtime" "$scratch/data"
export DISPLAY=":$number" SDL_AUDIODRIVER=dummy
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/data"
(cd "$(dirname "$game")" && exec "$game") > "$scratch/game.log" 2>&1 &
game_pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Kelvaro$' | head -n 1) || true
[ -n "$window" ] || { echo "footprint: the game's window did not open" >&2; cat "$scratch/game.log" >&2; exit 1; }
xdotool mousemove --window "$window" 320 240
xdotool windowfocus --sync "$window"

ticks_per_second=$(getconf CLK_TCK)

# The process's user + system time in clock ticks (fields 14 and 15 of /proc/PID/stat, counted after
# the parenthesised command name, which may hold spaces).
cpu_ticks() {
  local stat
  stat=$(< "/proc/$1/stat")
  stat=${stat##*) }
  set -- $stat
  echo $((${12} + ${13}))
}

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

now_nanos() { date +%s%N; }

# Samples the game for sample_seconds: sets peak_mb and cpu_percent (of one core), and the X
# server's processor use in server_percent (it does the drawing to the screen).
sample() {
  local start_ticks start_server start_time end_ticks end_server end_time peak=0 rss
  start_ticks=$(cpu_ticks "$game_pid")
  start_server=$(cpu_ticks "$server_pid")
  start_time=$(now_nanos)
  for _ in $(seq "$sample_seconds"); do
    sleep 1
    kill -0 "$game_pid" 2> /dev/null || { echo "footprint: the game ended" >&2; cat "$scratch/game.log" >&2; exit 1; }
    rss=$(rss_kb "$game_pid")
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  end_ticks=$(cpu_ticks "$game_pid")
  end_server=$(cpu_ticks "$server_pid")
  end_time=$(now_nanos)
  peak_mb=$(awk -v kb="$peak" 'BEGIN { printf "%.1f", kb / 1024 }')
  cpu_percent=$(awk -v t=$((end_ticks - start_ticks)) -v hz="$ticks_per_second" \
    -v ns=$((end_time - start_time)) 'BEGIN { printf "%.1f", 100 * t / hz / (ns / 1e9) }')
  server_percent=$(awk -v t=$((end_server - start_server)) -v hz="$ticks_per_second" \
    -v ns=$((end_time - start_time)) 'BEGIN { printf "%.1f", 100 * t / hz / (ns / 1e9) }')
}

key() {
  xdotool keydown "$1"
  sleep 0.1
  xdotool keyup "$1"
  sleep 0.1
}

verdict() {
  awk -v value="$1" -v target="$2" 'BEGIN { print (value < target ? "ok" : "OVER") }'
}

rows=()
add_row() {
  if [ -n "$shots" ]; then
    mkdir -p "$shots"
    import -window root "$shots/footprint-$1.png"
  fi
  rows+=("$(printf '%-8s %10s MB %6s %9s %% %6s %12s %%' "$1" "$peak_mb" "$(verdict "$peak_mb" "$rss_target_mb")" \
    "$cpu_percent" "$(verdict "$cpu_percent" "$cpu_target_percent")" "$server_percent")")
}

# The loading screen and the title's opening flash pass within three seconds.
sleep 3
sample
add_row title

# As the end-to-end play-through: Z opens the setup, its start row (seven rows down) the match;
# the countdown runs five seconds before the pieces fall. The third row sets the background.
key z
sleep 0.5
key Down
key Down
for _ in $(seq "$background"); do key Right; done
for _ in 1 2 3 4 5; do key Down; done
key z
sleep 5.5
sample
add_row match

echo
echo "Kelvaro footprint: $game"
echo "($sample_seconds s per sample; targets: under $rss_target_mb MB resident, under $cpu_target_percent % of a core)"
printf '%-8s %13s %6s %11s %6s %14s\n' screen "resident" "" "processor" "" "X server"
for row in "${rows[@]}"; do echo "$row"; done
