#!/usr/bin/env bash
# Measures what a cold build of the CI configuration costs: configures the default preset
# into a scratch folder, builds everything (engine, tests, benchmarks) with ccache off and
# prints the CPU time of the build, its rate per thousand lines of C++ (code and tests),
# the wall time and the ten costliest translation units.
#   scripts/build-cost.sh            all cores
#   scripts/build-cost.sh -j 2       as CI's smallest machine builds
#   scripts/build-cost.sh -k DIR     keep the scratch folder in DIR (for a second look)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

jobs=""
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    -j) jobs="$2"; shift 2 ;;
    -j*) jobs="${1#-j}"; shift ;;
    -k) keep="$2"; shift 2 ;;
    *) echo "usage: scripts/build-cost.sh [-j N] [-k DIR]" >&2; exit 2 ;;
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
cmake --preset default -B "$scratch" -DCMAKE_CXX_COMPILER_LAUNCHER= >"$scratch/configure.log" 2>&1 ||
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

awk -v wall="$wall" -v user="$user" -v sys="$sys" -v lines="$lines" -v units="$units" -v jobs="${jobs:-all}" 'BEGIN {
  cpu = user + sys
  printf "cold build of the CI configuration (jobs: %s, %d compiled units)\n", jobs, units
  printf "  CPU seconds:           %.0f (user %.0f, system %.0f)\n", cpu, user, sys
  printf "  lines of C++:          %d\n", lines
  printf "  CPU seconds per kline: %.2f\n", cpu / (lines / 1000)
  printf "  wall time:             %.0f s\n", wall
}'

echo "  costliest translation units (seconds of compile time each):"
# .ninja_log: start and end in milliseconds, then the output; a unit built twice counts once.
awk 'NR > 1 && $4 ~ /\.o$/ { t[$4] = ($2 - $1) / 1000 } END { for (o in t) printf "%8.1f  %s\n", t[o], o }' \
  "$scratch/.ninja_log" | sort -rn | head -n 10 |
  sed -E 's#CMakeFiles/[^ ]*\.dir/##'
