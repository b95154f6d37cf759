#!/usr/bin/env bash
# Writes cmake/vorn-code.order: the executable's functions that start-up, `check`,
# `import` and a headless `run` execute, in that order of groups (the functions every
# command runs first, then those of check, run and import), one mangled name a line. The
# build links the executable along it (cmake/toolchain.cmake), so the code those commands
# run lies together instead of spread over the whole executable. A stale list costs only
# memory: functions it does not name are placed after those it does.
#
# Each command runs under callgrind (valgrind) on a new project from the default template
# and on one whose main scene holds 20,000 sibling nodes.
#   scripts/code-order.sh [EXECUTABLE]    (default build/default/src/vorn)
set -euo pipefail
export LC_ALL=C

root="$(cd "$(dirname "$0")/.." && pwd)"
exe="$(realpath "${1:-$root/build/default/src/vorn}")"
out="$root/cmake/vorn-code.order"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

command -v valgrind >/dev/null || { echo "code-order: valgrind is needed" >&2; exit 1; }

"$exe" new "$work/small" >/dev/null
"$exe" new "$work/wide" >/dev/null
{
  echo "scene version=1 {"
  for ((i = 0; i < 20000; i++)); do printf '  node "f%031x" name="N%d" { }\n' "$i" "$i"; done
  echo "}"
} >"$work/wide/scenes/main.vnscene"
(cd "$work/small" && "$exe" import >/dev/null)

# profile NAME DIR WORDS...: the executable's functions the command ran, one a line.
profile() {
  local name="$1" dir="$2"
  shift 2
  (cd "$dir" && valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/$name.cg" \
    "$exe" "$@" >/dev/null 2>&1) || true
  # fn= lines name the function whose costs follow, under the object of the last ob=
  # line; names are given once in full, then by their number alone.
  awk -v exe="$(basename "$exe")" '
    /^c?ob=/ { id = $1; sub(/^c?ob=/, "", id); nm = $0; sub(/^[^ ]* ?/, "", nm)
               if (nm != "") obj[id] = nm; if ($0 ~ /^ob=/) cur = obj[id]; next }
    /^c?fn=/ { id = $1; sub(/^c?fn=/, "", id); nm = $0; sub(/^[^ ]* ?/, "", nm)
               if (nm != "") fn[id] = nm
               if ($0 ~ /^fn=/ && cur ~ ("/" exe "$")) { f = fn[id]; sub(/\047[0-9]+$/, "", f); print f } }
  ' "$work/$name.cg" | grep -v -e '^0x' -e '^(' | sort -u >"$work/$name.fns"
}

profile small-check "$work/small" check
profile small-run "$work/small" run --headless --frames 60
profile wide-import "$work/wide" import
profile wide-check "$work/wide" check
profile wide-run "$work/wide" run --headless --frames 60

cd "$work"
cat small-check.fns small-run.fns wide-import.fns wide-check.fns wide-run.fns | sort | uniq -c |
  awk '$1 == 5 { print $2 }' >common
sort -u small-check.fns wide-check.fns | comm -23 - common >check
sort -u small-run.fns wide-run.fns | comm -23 - common | comm -23 - check >run
comm -23 wide-import.fns common | comm -23 - check | comm -23 - run >import
cat common check run import >"$out"
echo "code-order: $(wc -l <"$out") functions ($(wc -l <common) common, $(wc -l <check) check," \
  "$(wc -l <run) run, $(wc -l <import) import) -> $out"
