#!/usr/bin/env bash
# Builds everything (engine, tests, benchmarks) into build/<preset>.
#   scripts/build.sh            RelWithDebInfo build in build/default
#   scripts/build.sh asan       AddressSanitizer + UBSan build in build/asan
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
