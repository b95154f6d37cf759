#!/usr/bin/env bash
# Regenerates docs/images/template-2d-first-frame.png: the first frame of a new project
# from the 2D template, drawn in a hidden window by Mesa's software renderer under a
# private Xvfb and reduced to 640 pixels wide by the probe's screenshot writer.
#   scripts/doc-shot.sh            uses (and builds) build/default
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target vorn vorn_cmd_tests
out="$PWD/docs/images/template-2d-first-frame.png"
mkdir -p "$(dirname "$out")"
tmp="$(mktemp --suffix=.png)"
trap 'rm -f "$tmp"' EXIT
rm -f "$tmp"
VORN_DOC_SHOT="$tmp" build/default/src/vorn_cmd_tests \
  --gtest_filter='EndToEnd.ProbeDrivesAssertsAndShootsTheFirstFrame' --gtest_brief=1
# A skipped test (no X server) writes nothing: keep the committed image then.
test -s "$tmp" || { echo "doc-shot: no image was written (is Xvfb installed?)" >&2; exit 1; }
mv "$tmp" "$out"
chmod 644 "$out"
echo "wrote $out"
