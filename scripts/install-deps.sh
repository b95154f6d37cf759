#!/usr/bin/env bash
# Installs every Debian package that building and testing vorn needs.
# Skips apt entirely when all of them are present already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache mold
  lld  # links the executable along its code order (cmake/toolchain.cmake)
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libutf8proc-dev libssl-dev libexpat1-dev zlib1g-dev libspng-dev
  nlohmann-json3-dev rapidjson-dev
  # SDL 2, libdbus and Xlib: headers for the build; the desktop platform opens their
  # libraries (libSDL2-2.0.so.0, libdbus-1.so.3, libX11.so.6) when it first needs them.
  libsdl2-dev libdbus-1-dev libx11-dev libstb-dev libgl-dev libegl-dev
  libgl1-mesa-dri libegl-mesa0 xvfb
  libre2-dev glslang-tools libfreetype-dev fonts-dejavu-core
  lua5.4 luajit  # the script machine benchmark runs its programs in both as peers
  libbox2d-dev   # the physics world benchmark's peer
  libvorbis-dev libogg-dev vorbis-tools  # audio tests and benchmarks: fixtures and reference decoder
  openssl  # the updater tests check release signatures with the openssl command as a peer
  nodejs npm curl  # the MCP server's peer tests: the TypeScript SDK client and curl
  unzip  # the art archive tests: Info-ZIP checks every archive the encoder writes
  # the exporter's tests check the files it writes with the platforms' own tools
  desktop-file-utils libplist-utils icoutils
  gcc-mingw-w64-x86-64-posix  # links a stub with the exporter's Windows resource object
  git    # the editor's version control runs git as a child process; its tests use real repositories
  chromium  # the documentation site's end-to-end test opens its pages in headless Chromium
  emscripten  # web exports: the audio reactor (and, once the engine compiles for it, the web runtime)
)

missing=()
for p in "${packages[@]}"; do
  # A Node.js build that carries its own npm stands for Debian's npm package.
  if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
