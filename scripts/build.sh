#!/usr/bin/env bash
# Builds everything (scripts/compile.sh), then opens a game: a project made from the 2D
# template in build/game (made once, kept afterwards) is opened in the editor by
# `vorn edit` when a display is present, else played headless for 120 frames.
#   scripts/build.sh            RelWithDebInfo build in build/default
#   scripts/build.sh asan       AddressSanitizer + UBSan build in build/asan
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/compile.sh "$preset"

vorn="build/$preset/src/vorn"
game="build/game"
if [ ! -f "$game/project.vorn" ]; then
  "$vorn" new "$game"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening $game in the editor; close the window to finish."
  "$vorn" edit "$game"
else
  echo "No display: playing $game headless for 120 frames."
  "$vorn" run "$game" --headless --frames 120
fi
echo "Done with $game. Next: $vorn help"
