#!/bin/sh
# Installs a copy of Vorn that can update itself (vorn update, the editor's update
# banner): the versioned folder layout the updater replaces and restores,
#
#   <prefix>/<version>/bin/vorn     one folder per installed version
#   <prefix>/current -> <version>   the version that runs
#   <prefix>/previous -> <version>  the one before it, after an update
#
# and a link to <prefix>/current/bin/vorn in a folder on PATH. See docs/install.md.
set -eu

usage() {
  cat <<'EOF'
usage: install.sh [--prefix dir] [--bin dir] [vorn | vorn-<version>-linux-amd64.tar.gz]

  --prefix dir   where the versions live; default ~/.local/share/vorn (/opt/vorn for root)
  --bin dir      where the vorn command is linked; default ~/.local/bin (/usr/local/bin for root)

Installs the given vorn executable, or the bin/vorn of a release archive, or without
one this tree's build (build/default/src/vorn).
EOF
}

fail() {
  echo "install.sh: $*" >&2
  exit 1
}

if [ "$(id -u)" = 0 ]; then
  prefix=/opt/vorn
  bindir=/usr/local/bin
else
  prefix="${HOME:?install.sh needs HOME, or pass --prefix and --bin}/.local/share/vorn"
  bindir="$HOME/.local/bin"
fi
from=""
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) [ $# -ge 2 ] || fail "--prefix needs a folder"; prefix=$2; shift 2 ;;
    --prefix=*) prefix=${1#--prefix=}; shift ;;
    --bin) [ $# -ge 2 ] || fail "--bin needs a folder"; bindir=$2; shift 2 ;;
    --bin=*) bindir=${1#--bin=}; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) usage >&2; exit 2 ;;
    *) [ -z "$from" ] || { usage >&2; exit 2; }; from=$1; shift ;;
  esac
done
if [ -z "$from" ]; then
  from="$(cd "$(dirname "$0")" && pwd)/build/default/src/vorn"
  [ -x "$from" ] || fail "no vorn to install: build the tree first (cmake --preset default && cmake --build build/default --target vorn), or name an executable or a release archive"
fi
[ -e "$from" ] || fail "$from does not exist"
case "$from" in /*) ;; *) from="$(pwd)/$from" ;; esac

mkdir -p "$prefix" "$bindir"
prefix=$(cd "$prefix" && pwd)
# The new version is put together beside the others and moved into place whole.
scratch=$(mktemp -d "$prefix/.install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
case "$from" in
  *.tar.gz|*.tgz)
    # A release archive is what an update installs: its one top folder, whole.
    mkdir "$scratch/unpack"
    tar -xzf "$from" -C "$scratch/unpack" || fail "cannot unpack $from"
    set -- "$scratch"/unpack/*
    [ $# = 1 ] && [ -d "$1" ] && [ -f "$1/bin/vorn" ] || fail "$from holds no single top folder with bin/vorn"
    mv "$1" "$scratch/version"
    ;;
  *)
    [ -f "$from" ] && [ -x "$from" ] || fail "$from is not an executable"
    mkdir -p "$scratch/version/bin"
    install -m 0755 "$from" "$scratch/version/bin/vorn"
    ;;
esac
exe="$scratch/version/bin/vorn"
[ -x "$exe" ] || fail "$exe is not an executable"

# The version names the folder: "vorn 0.12.5 (…)" gives 0.12.5, as the updater names it
# ("/", ":" and "\" become "_").
version=$("$exe" version 2>/dev/null | awk 'NR == 1 { print $2 }')
[ -n "$version" ] || fail "$from does not say its version (vorn version)"
folder=$(printf '%s' "$version" | tr '/:\\' '___')
rm -rf "$prefix/$folder"
mv "$scratch/version" "$prefix/$folder"

# The links are replaced in one rename each, as the updater replaces them.
relink() {
  ln -sfn "$2" "$prefix/.$1.new"
  mv -fT "$prefix/.$1.new" "$prefix/$1"
}
old=""
if [ -L "$prefix/current" ]; then old=$(readlink "$prefix/current"); fi
relink current "$folder"
if [ -n "$old" ] && [ "$old" != "$folder" ] && [ -d "$prefix/$old" ]; then relink previous "$old"; fi
ln -sfn "$prefix/current/bin/vorn" "$bindir/vorn"

echo "installed vorn $version in $prefix/$folder; $bindir/vorn runs $prefix/current/bin/vorn"
case ":${PATH:-}:" in
  *":$bindir:"*) ;;
  *) echo "add $bindir to PATH to run vorn from anywhere" ;;
esac
echo "vorn update checks for a new version; vorn update apply installs it"
