#!/usr/bin/env bash
# Makes the Vorbis test corpus in testdata/audio/vorbis: a synthesized piano piece
# (tools/musicgen) encoded with Debian's vorbis-tools (oggenc) at several qualities, in
# stereo and mono, and one short six-channel stream. The decoder's tests hold every file
# to libvorbis within 1e-4 and the audio benchmark prices each one against libvorbis.
# The files are committed; run this again only to change the corpus.
#   scripts/make-vorbis-corpus.sh [SECONDS]     length of each piece (default 12)
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-12}"
command -v oggenc >/dev/null || { echo "make-vorbis-corpus: oggenc is missing (scripts/install-deps.sh)" >&2; exit 1; }
out=testdata/audio/vorbis
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
c++ -O2 -std=c++20 -o "$tmp/musicgen" tools/musicgen/musicgen.cpp
mkdir -p "$out"
rm -f "$out"/*.ogg

encode() {  # name channels rate quality seconds
  local wav="$tmp/$1.wav"
  "$tmp/musicgen" "$wav" "$5" "$2" "$3"
  # A fixed serial number: the same music gives the same file.
  oggenc -Q --serial 1 -q "$4" -o "$out/$1.ogg" "$wav"
}
for q in -1 0 2 4 5 6 8 10; do encode "piano-stereo44-q$q" 2 44100 "$q" "$secs"; done
for q in -1 3 6 10; do encode "piano-mono44-q$q" 1 44100 "$q" "$secs"; done
encode piano-stereo48-q3 2 48000 3 "$secs"
encode piano-mono22-q1 1 22050 1 "$secs"
encode piano-six44-q4 6 44100 4 2
oggenc --version >"$out/ENCODER"
ls -l "$out"
