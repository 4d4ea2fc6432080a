#!/usr/bin/env bash
# Runs the seeded demo through the plug-in files of a cross build (both files, 32- and 64-bit, each program
# of PROGRAMS, default "7")
# with that build's vsttool under an emulator, and compares every output sample with the native build's
# run of the same input: the signal path must give the same bits on every processor. The input is the
# native build's demo loop (so the two runs share it to the bit); the samples of the WAV files' data
# chunks are compared, since the two tools' WAV headers may differ.
#
#   [PROGRAMS="0 1 ..."] tools/compare_cross_outputs.sh NATIVE_BUILD CROSS_BUILD OUT_DIR EMULATOR...
#   e.g. tools/compare_cross_outputs.sh build build-aarch64 /tmp/cross qemu-aarch64 -L /usr/aarch64-linux-gnu
set -euo pipefail
if [ $# -lt 4 ]; then
  echo "usage: $0 NATIVE_BUILD CROSS_BUILD OUT_DIR EMULATOR..." >&2
  exit 2
fi
NATIVE=$(cd "$1" && pwd)
CROSS=$(cd "$2" && pwd)
mkdir -p "$3"
OUT=$(cd "$3" && pwd)
shift 3
EMULATOR=("$@")
"$NATIVE/bin/ksq_demosynth" "$OUT/in_stereo.wav" --float >/dev/null
"$NATIVE/bin/ksq_demosynth" "$OUT/in_mono.wav" --float --left >/dev/null
failed=0
for PROGRAM in ${PROGRAMS:-7}; do
for variant in Stereo Mono; do
  lower=$(echo "$variant" | tr 'A-Z' 'a-z')
  for precision in 32 64; do
    extra=()
    [ "$precision" = 64 ] && extra=(--double)
    for side in native cross; do
      build=$NATIVE
      runner=()
      [ "$side" = cross ] && build=$CROSS && runner=("${EMULATOR[@]}")
      "${runner[@]}" "$build/bin/vsttool" process "$OUT/in_$lower.wav" "$OUT/${side}_${lower}_$precision.wav" \
        --plugin "$build/plugins/VeltrasonicCompressor$variant.so" --program "$PROGRAM" --noise-seed 1 "${extra[@]}" \
        >/dev/null 2>&1
    done
    python3 - "$OUT/native_${lower}_$precision.wav" "$OUT/cross_${lower}_$precision.wav" "$PROGRAM" <<'PY' || failed=1
import hashlib, struct, sys
def data(path):
    b = open(path, 'rb').read()
    at = 12
    while at + 8 <= len(b):
        tag, size = b[at:at + 4], struct.unpack('<I', b[at + 4:at + 8])[0]
        if tag == b'data':
            return b[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    sys.exit(path + ': no data chunk')
a, b = data(sys.argv[1]), data(sys.argv[2])
name = 'program ' + sys.argv[3] + ', ' + sys.argv[1].rsplit('/', 1)[-1][len('native_'):]
if a != b:
    first = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    sys.exit(f'{name}: the outputs differ from byte {first} of {len(a)} (cross: {len(b)})')
print(f'{name}: {len(a)} bytes of samples equal, sha256 {hashlib.sha256(a).hexdigest()[:16]}')
PY
  done
done
done
exit $failed
