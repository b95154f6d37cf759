#!/usr/bin/env bash
# Prices a benchmark against its floor the way every figure in the notes is measured: both
# run pinned to one core, interleaved (one process each per round, the order alternating
# between rounds, so a busy moment of a shared machine falls on both), and the ratio of
# each round is kept. Prints the median and the range of the rounds' ratios, each side's
# median time and the load before and after.
#   scripts/bench-ratio.sh [options] BINARY SUBJECT FLOOR
#     SUBJECT, FLOOR   exact benchmark names as the binary lists them
#                      (--benchmark_list_tests), e.g. BM_StoreEach/1000 BM_VectorEach/1000
#     -n N             rounds (default 7; at least 5)
#     -c CORE          core to pin to (default 3)
#     -t real|cpu      which time to compare (default cpu; benchmarks with manual time
#                      report it as real)
#     -m SECONDS       --benchmark_min_time of each run (default: the benchmark's own)
#     -b BINARY        run the floor from this binary instead (a build of the previous
#                      commit, to price a change: SUBJECT and FLOOR may then be equal)
#     -q               print only the ratio line
set -euo pipefail

rounds=7
core=3
which=cpu
mintime=""
quiet=0
floorbin=""
while getopts "n:c:t:m:b:q" opt; do
  case "$opt" in
    n) rounds="$OPTARG" ;;
    c) core="$OPTARG" ;;
    t) which="$OPTARG" ;;
    m) mintime="$OPTARG" ;;
    b) floorbin="$OPTARG" ;;
    q) quiet=1 ;;
    *) sed -n '2,18p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -ne 3 ] || [ "$rounds" -lt 5 ]; then
  sed -n '2,18p' "$0" >&2
  exit 2
fi
bin="$1" subject="$2" floor="$3"
floorbin="${floorbin:-$bin}"
case "$which" in real) key=real_time ;; cpu) key=cpu_time ;; *) echo "-t real or cpu" >&2; exit 2 ;; esac

# The time of one benchmark of a binary in one fresh process, in nanoseconds.
one() {
  local exe="$1" name="$2" extra=()
  [ -n "$mintime" ] && extra=(--benchmark_min_time="$mintime")
  # Regex metacharacters in the name ('/', digits) are literal enough; anchoring makes
  # BM_X/1000 not match BM_X/10000.
  local re="^$(printf '%s' "$name" | sed 's/[][().*+?^$|\\]/\\&/g')\$"
  taskset -c "$core" "$exe" --benchmark_filter="$re" --benchmark_format=json "${extra[@]}" 2>/dev/null |
    jq -r --arg key "$key" '
      .benchmarks[0] as $b
      | if $b == null then "none"
        else ($b[$key] * ({"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[$b.time_unit])) end'
}

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
subj_t=() floor_t=() ratios=()
for ((r = 0; r < rounds; r++)); do
  if ((r % 2 == 0)); then
    s="$(one "$bin" "$subject")"
    f="$(one "$floorbin" "$floor")"
  else
    f="$(one "$floorbin" "$floor")"
    s="$(one "$bin" "$subject")"
  fi
  if [ "$s" = none ] || [ "$f" = none ]; then
    echo "bench-ratio: no benchmark named $([ "$s" = none ] && echo "$subject in $bin" || echo "$floor in $floorbin")" >&2
    exit 1
  fi
  subj_t+=("$s")
  floor_t+=("$f")
  ratios+=("$(awk -v a="$s" -v b="$f" 'BEGIN { printf "%.4f", a / b }')")
  ((quiet)) || printf 'round %d: %s %.4g ns, %s %.4g ns, ratio %s\n' "$((r + 1))" "$subject" "$s" "$floor" "$f" "${ratios[-1]}"
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
lo="$(printf '%s\n' "${ratios[@]}" | sort -g | head -1)"
hi="$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)"
med="$(median "${ratios[@]}")"
ms="$(median "${subj_t[@]}")"
mf="$(median "${floor_t[@]}")"
[ "$floorbin" != "$bin" ] && floor="$floor ($floorbin)"
printf '%s / %s: %.3f (%.3f-%.3f) over %d rounds; medians %.4g / %.4g ns (%s time); core %s; load %s -> %s (%d cores)\n' \
  "$subject" "$floor" "$med" "$lo" "$hi" "$rounds" "$ms" "$mf" "$which" "$core" "$load_before" "$load_after" "$(nproc)"
