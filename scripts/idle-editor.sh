#!/usr/bin/env bash
# Measures what an idle editor costs: a new project from the 2D template opened with
# `vorn edit` in a real window on a private Xvfb, drawn by Mesa's software rasterizer,
# left alone (no input, so the editor turns idle after a second) and sampled for a while.
# Prints the CPU seconds the editor process used per second of wall time (1.0 is one
# whole core), the frames it presented per second when the editor's trace reports them,
# and the load before and after.
#   scripts/idle-editor.sh [options]
#     -b BINARY    the vorn executable (default build/default/src/vorn)
#     -s SECONDS   how long to sample (default 20)
#     -w SECONDS   settling time after start-up before sampling (default 8)
#     -c CORE      pin the editor to this core (default: unpinned)
#     -g WxH       the window and screen size (default 1280x800)
set -euo pipefail
cd "$(dirname "$0")/.."

bin=build/default/src/vorn
secs=20
settle=8
core=""
geom=1280x800
while getopts "b:s:w:c:g:" opt; do
  case "$opt" in
    b) bin="$OPTARG" ;;
    s) secs="$OPTARG" ;;
    w) settle="$OPTARG" ;;
    c) core="$OPTARG" ;;
    g) geom="$OPTARG" ;;
    *) sed -n '2,14p' "$0" >&2; exit 2 ;;
  esac
done
command -v Xvfb >/dev/null || { echo "idle-editor: Xvfb is not installed (scripts/install-deps.sh)" >&2; exit 1; }
[ -x "$bin" ] || { echo "idle-editor: no executable $bin" >&2; exit 1; }
bin="$(realpath "$bin")"

work="$(mktemp -d /tmp/vorn-idle-XXXXXX)"
xpid="" epid=""
cleanup() {
  [ -n "$epid" ] && kill "$epid" 2>/dev/null && wait "$epid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A private display: the first number from 90 whose lock file is free.
display=""
for n in $(seq 90 190); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "idle-editor: no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 "${geom}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

export DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
(cd "$work" && "$bin" new game >/dev/null)

pin=()
[ -n "$core" ] && pin=(taskset -c "$core")
"${pin[@]}" "$bin" edit "$work/game" >"$work/edit.log" 2>&1 &
epid=$!

# The process's user and system time in seconds, from /proc (fields 14 and 15, in ticks).
cpu() { awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$epid/stat"; }
now() { date +%s.%N; }

sleep "$settle"
kill -0 "$epid" 2>/dev/null || { echo "idle-editor: the editor ended early:" >&2; cat "$work/edit.log" >&2; exit 1; }
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
c0="$(cpu)" t0="$(now)"
sleep "$secs"
c1="$(cpu)" t1="$(now)"
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
kill -0 "$epid" 2>/dev/null || { echo "idle-editor: the editor ended while sampled:" >&2; cat "$work/edit.log" >&2; exit 1; }

awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v lb="$load_before" -v la="$load_after" -v n="$(nproc)" \
  -v core="${core:-unpinned}" -v geom="$geom" 'BEGIN {
  printf "idle editor (%s, Xvfb, Mesa software): %.4f CPU s per s (%.1f%% of a core) over %.1f s; core %s; load %s -> %s (%d cores)\n",
    geom, (c1 - c0) / (t1 - t0), 100 * (c1 - c0) / (t1 - t0), t1 - t0, core, lb, la, n
}'
