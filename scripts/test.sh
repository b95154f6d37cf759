#!/usr/bin/env bash
# Builds and runs every test.
#   scripts/test.sh             RelWithDebInfo build
#   scripts/test.sh asan        under AddressSanitizer + UBSan
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/compile.sh "$preset"
ctest --preset "$preset"
