#!/usr/bin/env bash
# Installs the Debian packages and builds everything (engine, the vorn executable, tests,
# benchmarks) into build/<preset>.
#   scripts/compile.sh          RelWithDebInfo build in build/default
#   scripts/compile.sh asan     AddressSanitizer + UBSan build in build/asan
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
