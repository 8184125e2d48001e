#!/usr/bin/env bash
# The Windows console benchmark. ombrin.exe runs under Wine in a terminal
# that tmux keeps (80 by 25, a console window's size), as a user's console
# shows it. console_watch, reading what the terminal is sent, times it from
# its first line ("Prosze czekac!!!") to the first line of its boards, and on
# to the pause prompt. Beside it, console_replay.exe writes the very same
# bytes with WriteFile in 64 KiB blocks, in the same console. A copy of the
# run made just before in the same second, its output to a file, gives those
# bytes; the two runs are the same when their boards are.
#
#   bench/console_bench.sh [-p PRESET] [TRIALS [MIN_BYTES]]
#
# PRESET is a Windows row of cmake/platforms.txt, by default the first.
# Needs wine, tmux and bc, that preset's build with its target
# console_replay and the bench preset's (console_watch); it names the
# command that makes what is missing. Runs that write less than MIN_BYTES
# (2 MB unless told) are not counted: the console shows them in a few
# frames. The rates by block size need the largest run to fill the largest
# block, 1 MiB, so MIN_BYTES is at least that.
# Prints one line per trial, the medians, and the rate at which the console
# takes the largest run's bytes in blocks of other sizes; it fails, saying
# why, where it cannot time one.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=""
while getopts p: option; do
  case $option in
    p) preset=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
trials=${1:-5}
min_bytes=${2:-2000000}
largest_block=1048576
[ "$min_bytes" -ge $largest_block ] || {
  echo "MIN_BYTES $min_bytes is under the largest block, $largest_block bytes, which the rates by block size need" >&2
  exit 1
}
if [ -z "$preset" ]; then
  preset=$(cmake -DASK=platforms -DKIND=windows -P cmake/builds.cmake | head -n 1)
fi
windows=$(cmake -DPRESET="$preset" -P cmake/builds.cmake)
exe=$windows/ombrin.exe
replay=$windows/bench/console_replay.exe
watch=$(cmake -DPRESET=bench -P cmake/builds.cmake)/bench/console_watch
windows_build="cmake --preset $preset && cmake --build --preset $preset --target ombrin console_replay"
bench_build="cmake --preset bench && cmake --build --preset bench"
for f in "$exe" "$replay"; do
  [ -x "$f" ] || { echo "missing $f; make it with: $windows_build" >&2; exit 1; }
done
[ -x "$watch" ] || { echo "missing $watch; make it with: $bench_build" >&2; exit 1; }
# Wine as the Windows build runs its tests: cmake/wine.sh in the build's prefix.
read -r -a wine <<<"$(cmake -DPRESET="$preset" -DASK=emulator -P cmake/builds.cmake)"
[ ${#wine[@]} -gt 0 ] || {
  echo "the $preset build found no Wine: install what its row of cmake/platforms.txt names, then: $windows_build" >&2
  exit 1
}
work=$(mktemp -d)
tmux=(tmux -L "ombrin-bench-$$" -f /dev/null)
cleanup() {
  "${tmux[@]}" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"${wine[@]}" cmd /c exit </dev/null >/dev/null 2>&1  # the prefix, once
"${tmux[@]}" new-session -d -s bench -x 80 -y 25 sh
"${tmux[@]}" set-option -t bench history-limit 0 >/dev/null

# Runs a command in the console while console_watch notes when each text
# appears; leaves the seconds in $work/times, one line a text.
in_console() {
  local command=$1
  shift
  local texts="" t
  for t in "$@"; do texts+=" '$t'"; done
  "${tmux[@]}" send-keys -t bench "clear" Enter
  sleep 0.3
  rm -f "$work/times"
  "${tmux[@]}" pipe-pane -O -t bench "'$watch'$texts > '$work/times'"
  "${tmux[@]}" send-keys -t bench "$command" Enter
  # A loaded machine's console may take minutes over a large run.
  local waited=0
  until [ "$(wc -l <"$work/times" 2>/dev/null || echo 0)" -ge $# ]; do
    sleep 0.05
    waited=$((waited + 1))
    [ $waited -lt 12000 ] || { echo "no end in 10 minutes: $command" >&2; exit 1; }
  done
  "${tmux[@]}" pipe-pane -t bench
}

seconds() { sed -n "$1p" "$work/times"; }
boards() { grep -E '^[013]{8}$' | tail -16; }

results=$work/results
: >"$results"
echo "$preset: ombrin.exe and console_replay.exe in Wine's console, in tmux"
printf '%-6s %10s %12s %12s %12s %8s\n' trial MB ombrin_s replay_s to_prompt_s ratio
trial=0
attempts=0
while [ $trial -lt "$trials" ]; do
  attempts=$((attempts + 1))
  [ $attempts -le $((trials * 20)) ] || { echo "too few runs of $min_bytes bytes in one second" >&2; exit 1; }
  # Both at the start of one second, the copy first so that it takes no
  # time from the run it stands for.
  sleep "0.$(printf '%09d' $((1000000000 - 10#$(date +%N))))"
  "${wine[@]}" "$exe" </dev/null >"$work/bytes" 2>/dev/null
  in_console "${wine[*]} '$exe'" "Prosze czekac!!!" "00000000" "Press any key"
  ombrin_written=$(echo "$(seconds 2) - $(seconds 1)" | bc)
  to_prompt=$(echo "$(seconds 3) - $(seconds 1)" | bc)
  screen=$("${tmux[@]}" capture-pane -p -t bench | boards)
  "${tmux[@]}" send-keys -t bench x
  sleep 0.3
  [ "$screen" = "$(tr "\r" "\n" <"$work/bytes" | boards)" ] || continue  # not the same second
  [ "$(stat -c %s "$work/bytes")" -ge "$min_bytes" ] || continue

  in_console "${wine[*]} '$replay' '$work/bytes'" "Prosze czekac!!!" "00000000"
  replay_written=$(echo "$(seconds 2) - $(seconds 1)" | bc)
  [ "$(echo "$replay_written > 0 && $ombrin_written > 0" | bc)" = 1 ] || continue  # within one frame
  trial=$((trial + 1))
  mb=$(echo "scale=3; $(stat -c %s "$work/bytes") / 1000000" | bc)
  ratio=$(echo "scale=3; $ombrin_written / $replay_written" | bc)
  printf '%-6s %10s %12.3f %12.3f %12.3f %8s\n' $trial "$mb" "$ombrin_written" "$replay_written" "$to_prompt" "$ratio"
  echo "$mb $ombrin_written $replay_written $to_prompt $ratio" >>"$results"
  if [ ! -e "$work/largest" ] || [ "$(stat -c %s "$work/bytes")" -gt "$(stat -c %s "$work/largest")" ]; then
    cp "$work/bytes" "$work/largest"
  fi
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
rates=$(awk '{ printf "%.2f %.2f\n", $1 / $2, $1 / $3 }' "$results")
echo "median ombrin.exe: $(echo "$rates" | cut -d' ' -f1 | median) MB/s; replay: $(echo "$rates" | cut -d' ' -f2 | median) MB/s;" \
  "ratio $(cut -d' ' -f5 "$results" | median)"

# How the console takes writes of other sizes: the largest run, replayed.
# A replay that the console shows within one frame has no time to divide by.
largest=$(stat -c %s "$work/largest")
echo "replay of the largest run ($largest bytes) by block size:"
for block in 8192 16384 32768 65536 262144 $largest_block; do
  in_console "${wine[*]} '$replay' '$work/largest' $block" "Prosze czekac!!!" "00000000"
  took=$(echo "$(seconds 2) - $(seconds 1)" | bc)
  [ "$(echo "$took > 0" | bc)" = 1 ] || {
    echo "the console showed the $largest bytes in blocks of $block within one frame: no rate; give a larger MIN_BYTES" >&2
    exit 1
  }
  printf '%8s bytes: %6.2f MB/s\n' "$block" "$(echo "$largest / 1000000 / $took" | bc -l)"
done
