#!/bin/sh
# Installs the MCP SDK client of the peer tests from the committed lock file, once per
# lock file. A failure says what is missing and what to do.
cd "$(dirname "$0")" || exit 1
cmp -s package-lock.json node_modules/.installed-lock && exit 0
fail() {
  echo "mcp_sdk_install: $1" >&2
  echo "mcp_sdk_install: the MCP peer tests (McpPeer.*) need Node.js 18 or later with npm and the npm registry:" >&2
  echo "mcp_sdk_install:   run scripts/install-deps.sh (Debian's nodejs and npm), make https://registry.npmjs.org" >&2
  echo "mcp_sdk_install:   reachable (or set npm_config_registry to a mirror), then run ctest again" >&2
  exit 1
}
command -v node >/dev/null 2>&1 || fail "node is not installed"
command -v npm >/dev/null 2>&1 || fail "npm is not installed"
major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null)
[ "${major:-0}" -ge 18 ] 2>/dev/null || fail "node $(node --version 2>/dev/null) is older than 18"
npm ci --no-audit --no-fund || fail "npm ci failed (see its messages above)"
cp package-lock.json node_modules/.installed-lock
