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
  unicode-data python3-six  # the Unicode tables of RE2's source package, made as Debian's build makes them
)

missing=()
for p in "${packages[@]}"; do
  # A Node.js build that carries its own npm stands for Debian's npm package.
  if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The web runtime links utf8proc, zlib, RE2 and spng built with Emscripten by the exporter
# (src/vorn/app/export/webdeps.cpp) from Debian 12's source packages, which are kept
# unpacked, with Debian's patches applied, in one folder per source package under
# $web_src. apt fetches them through a list of its own (the system's sources stay as they
# are) and checks them as it checks binary packages: the suite's signed Release file, then
# each file's checksum; dpkg-source checks them again against the .dsc while unpacking.
web_src=/usr/src/vorn-web-deps
web_pkgs=(utf8proc zlib re2 libspng)
web_missing=()
for p in "${web_pkgs[@]}"; do
  [ -f "$web_src/$p/debian/changelog" ] || web_missing+=("$p")
done
if [ ${#web_missing[@]} -gt 0 ]; then
  work="$web_src/.fetch"
  $sudo rm -rf "$work"
  $sudo mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/files"
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  printf '%s\n' \
    "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main" \
    "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main" \
    "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main" |
    $sudo tee "$work/sources.list" >/dev/null
  # apt downloads as its own unprivileged user.
  if id _apt >/dev/null 2>&1; then $sudo chown -R _apt "$work/lists" "$work/archives" "$work/files"; fi
  apt_web=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
           -o "Dir::State::Lists=$work/lists" -o "Dir::Cache::Archives=$work/archives"
           -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
  $sudo apt-get "${apt_web[@]}" update
  # The versions of the installed development packages, so the web runtime links the
  # same library sources as the desktop one.
  wanted=()
  for p in "${web_missing[@]}"; do
    case $p in utf8proc) dev=libutf8proc-dev ;; zlib) dev=zlib1g-dev ;; re2) dev=libre2-dev ;; libspng) dev=libspng-dev ;; esac
    v=$(dpkg-query -W -f='${source:Version}' "$dev" 2>/dev/null || true)
    wanted+=("$p${v:+=$v}")
  done
  (cd "$work/files" && $sudo apt-get "${apt_web[@]}" source --download-only "${wanted[@]}")
  strong=(--require-strong-checksums)
  # The uploaders' keys come with debian-keyring; with it, the .dsc signatures are checked too.
  [ -f /usr/share/keyrings/debian-keyring.gpg ] && strong+=(--require-valid-signature)
  for p in "${web_missing[@]}"; do
    dsc=$(ls "$work/files/${p}_"*.dsc)
    $sudo rm -rf "$web_src/$p" "$work/$p"
    $sudo dpkg-source "${strong[@]}" -x "$dsc" "$work/$p"
    if [ "$p" = re2 ]; then
      # Debian's source leaves out RE2's generated tables; its build makes them from
      # Debian's Unicode data (REBUILD_TABLES), and so does this step, once.
      (cd "$work/re2" &&
        $sudo sh -c 'perl re2/make_perl_groups.pl > re2/perl_groups.cc &&
                     /usr/bin/python3 re2/make_unicode_casefold.py > re2/unicode_casefold.cc &&
                     /usr/bin/python3 re2/make_unicode_groups.py > re2/unicode_groups.cc')
    fi
    $sudo mv "$work/$p" "$web_src/$p"
  done
  $sudo rm -rf "$work"
fi
