#!/usr/bin/env bash
# Measures what a cold build of the CI configuration costs: configures the default preset
# into a scratch folder, builds everything (engine, tests, benchmarks) with ccache off and
# prints the CPU time of the build, its rate per thousand lines of C++ (code and tests),
# the wall time and the ten costliest translation units.
#   scripts/build-cost.sh            all cores
#   scripts/build-cost.sh -j 2       as CI's smallest machine builds
#   scripts/build-cost.sh -k DIR     keep the scratch folder in DIR (for a second look)
#   scripts/build-cost.sh -- -DVORN_UNITY=OFF   configure options after "--", to weigh a lever
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=""
keep=""
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --) shift; extra=("$@"); break ;;
    -j) jobs="$2"; shift 2 ;;
    -j*) jobs="${1#-j}"; shift ;;
    -k) keep="$2"; shift 2 ;;
    *) echo "usage: scripts/build-cost.sh [-j N] [-k DIR] [-- cmake options]" >&2; exit 2 ;;
  esac
done

if [ -n "$keep" ]; then
  scratch="$keep"
  rm -rf "$scratch"
  mkdir -p "$scratch"
else
  scratch="$(mktemp -d "${TMPDIR:-/tmp}/vorn-build-cost.XXXXXX")"
  trap 'rm -rf "$scratch"' EXIT
fi

# The cache must neither answer nor be filled: the figure is for a machine that starts cold.
export CCACHE_DISABLE=1
# Every compiler and linker run goes through GNU time, which appends its CPU time, peak
# memory (KB) and command line to units.txt: on a shared machine, CPU per unit says more
# than wall time.
units_log="$scratch/units.txt"
launcher="/usr/bin/time;-a;-o;$units_log;-f;%U %S %M %C"
cmake --preset default -B "$scratch" "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher" \
  "-DCMAKE_CXX_LINKER_LAUNCHER=$launcher" "${extra[@]}" >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log" >&2; exit 1; }

build=(cmake --build "$scratch")
[ -n "$jobs" ] && build+=(-j "$jobs")

# GNU time reports the CPU of every process the build waited for (compilers, linkers).
/usr/bin/time -f '%e %U %S' -o "$scratch/time.txt" "${build[@]}" >"$scratch/build.log" 2>&1 ||
  { tail -n 50 "$scratch/build.log" >&2; exit 1; }
read -r wall user sys <"$scratch/time.txt"

dirs=()
for d in src bench tools; do [ -d "$d" ] && dirs+=("$d"); done
lines=$(find "${dirs[@]}" \( -name '*.cpp' -o -name '*.hpp' \) -print0 | xargs -0 cat | wc -l)
units=$(awk 'NR > 1 && $4 ~ /\.o$/' "$scratch/.ninja_log" | wc -l)

awk -v wall="$wall" -v user="$user" -v sys="$sys" -v lines="$lines" -v units="$units" -v jobs="${jobs:-all}" -v opts="${extra[*]}" 'BEGIN {
  cpu = user + sys
  printf "cold build of the CI configuration (jobs: %s, %d compiled units)\n", jobs, units
  if (opts != "") printf "  configure options:     %s\n", opts
  printf "  CPU seconds:           %.0f (user %.0f, system %.0f)\n", cpu, user, sys
  printf "  lines of C++:          %d\n", lines
  printf "  CPU seconds per kline: %.2f\n", cpu / (lines / 1000)
  printf "  wall time:             %.0f s\n", wall
}'

# Per unit: CPU seconds and peak memory from units.txt, wall seconds from .ninja_log; a
# unit is named by its output (-o), precompiled headers by their .gch, links by their
# program.
awk '
  FNR == NR {
    if (FNR > 1) wall[$4] = ($2 - $1) / 1000
    next
  }
  /^Command/ { next }
  {
    cpu = $1 + $2; out = ""
    for (i = 4; i < NF; i++) if ($i == "-o") out = $(i + 1)
    if (out == "") next
    link = (out !~ /\.(o|gch)$/)
    if (!link && $3 > peak) { peak = $3; peakOut = out }
    if (link) { links += cpu; nlinks++ } else if (out ~ /\.gch$/) { pch += cpu; npch++ } else { objs += cpu; nobjs++ }
    if (!link) printf "%8.1f %8.1f %6.0f  %s\n", cpu, wall[out], $3 / 1024, out > "/dev/stderr"
  }
  END {
    printf "  compiling:             %.0f CPU s in %d units, precompiled headers %.0f CPU s in %d, linking %.0f CPU s in %d programs\n", objs, nobjs, pch, npch, links, nlinks
    sub(/.*CMakeFiles\//, "", peakOut)
    printf "  largest unit:          %.0f MB (%s)\n", peak / 1024, peakOut
  }' "$scratch/.ninja_log" "$units_log" 2>"$scratch/per-unit.txt"
echo "  costliest translation units (CPU s, wall s from .ninja_log, peak MB):"
sort -rn "$scratch/per-unit.txt" | head -n 10 | sed -E 's#CMakeFiles/([^ /]*)\.dir/#\1/#'
