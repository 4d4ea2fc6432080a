#!/usr/bin/env bash
# Writes the demo signal through both plug-in files, 32- and 64-bit, with the noise seeded, as 32-bit float
# WAV files, and prints their SHA-256 sums: run it before and after a change that must keep every output
# bit, and compare the sums (or the files, with cmp).
#
#   tools/reference_outputs.sh BUILD_DIR OUT_DIR [PROGRAM]
#
# The stereo file gets the stereo demo loop, the mono file its left channel. PROGRAM defaults to 7.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR [PROGRAM]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
mkdir -p "$2"
OUT=$(cd "$2" && pwd)
PROGRAM=${3:-7}
"$BUILD/bin/ksq_demosynth" "$OUT/in_stereo.wav" --float >/dev/null
"$BUILD/bin/ksq_demosynth" "$OUT/in_mono.wav" --float --left >/dev/null
for variant in Stereo Mono; do
  lower=$(echo "$variant" | tr 'A-Z' 'a-z')
  for precision in 32 64; do
    extra=()
    [ "$precision" = 64 ] && extra=(--double)
    "$BUILD/bin/vsttool" process "$OUT/in_$lower.wav" "$OUT/out_${lower}_$precision.wav" \
      --plugin "$BUILD/plugins/VeltrasonicCompressor$variant.so" --program "$PROGRAM" --noise-seed 1 \
      "${extra[@]}" >/dev/null 2>&1
  done
done
(cd "$OUT" && sha256sum out_*.wav)
