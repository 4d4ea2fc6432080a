#!/usr/bin/env bash
# The demo: synthesizes a drum loop with bass (our own code, deterministic), runs it through the stereo
# plug-in with a factory preset, and plots what the compressor did.
#
#   tools/demo.sh BUILD_DIR OUT_DIR
#
# Writes into OUT_DIR:
#   demo_input.wav        the synthesized loop (8 s, 44.1 kHz, stereo, 16-bit)
#   demo_output.wav       the loop through VeltrasonicCompressorStereo.so, preset "Drum Group Compression"
#   demo_levels.csv       per 10 ms: waveform extremes, levels in and out, gain reduction (vsttool process --levels)
#   demo_waveforms.png    input and output waveforms and the gain reduction over time
#   static_curve.csv/.png the static input -> output curve of the same preset (vsttool curve)
#   editor.png            the plug-in's editor with that preset after the loop's loudest second
#                         (vsttool screenshot; needs an X server: ./run demo starts Xvfb when DISPLAY is unset)
# Needs gnuplot (Debian: gnuplot-nox) for the pictures.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
mkdir -p "$2"
OUT=$(cd "$2" && pwd)
VSTTOOL=$BUILD/bin/vsttool
SYNTH=$BUILD/bin/ksq_demosynth
PLUGIN=$BUILD/plugins/VeltrasonicCompressorStereo.so
PRESET="Drum Group Compression"

for f in "$VSTTOOL" "$SYNTH" "$PLUGIN"; do
  [ -e "$f" ] || { echo "demo: $f is missing; build first (cmake --build $BUILD)" >&2; exit 1; }
done
command -v gnuplot >/dev/null || { echo "demo: gnuplot is missing (Debian package gnuplot-nox)" >&2; exit 1; }

"$SYNTH" "$OUT/demo_input.wav"
SUMMARY=$("$VSTTOOL" process "$OUT/demo_input.wav" "$OUT/demo_output.wav" --plugin "$PLUGIN" --preset "$PRESET" \
          --levels "$OUT/demo_levels.csv")
echo "$SUMMARY"
"$VSTTOOL" curve --plugin "$PLUGIN" --preset "$PRESET" > "$OUT/static_curve.csv"

# Gain reduction grows downwards, as on a meter; the axis ends at the next 5 dB past the largest value.
GR_AXIS=$(awk -F, 'NR > 1 && $8 != "nan" && $8 > m { m = $8 } END { print 5 * (int(m / 5) + 1) }' "$OUT/demo_levels.csv")

# Terminal: pngcairo where gnuplot has it, else the plain png terminal.
if gnuplot -e "set terminal" 2>&1 | grep -q pngcairo; then
  TERM_WAVE="pngcairo size 1400,900 font 'DejaVu Sans,11'"
  TERM_CURVE="pngcairo size 900,800 font 'DejaVu Sans,11'"
else
  TERM_WAVE="png size 1400,900"
  TERM_CURVE="png size 900,800"
fi

gnuplot <<EOF
set terminal $TERM_WAVE
set output '$OUT/demo_waveforms.png'
set datafile separator ','
set datafile missing 'nan'
set multiplot layout 3,1 title "Drum loop through Veltrasonic Compressor (stereo), preset \"$PRESET\"" font ',14'
set grid
set xrange [0:*]
set lmargin 12
set rmargin 4
set yrange [-1:1]
set ylabel 'amplitude'
set format x ''
set title 'input (both channels, extremes per 10 ms)'
plot '$OUT/demo_levels.csv' every ::1 using 1:2:3 with filledcurves lc rgb '#3060c0' notitle
set title 'output'
plot '$OUT/demo_levels.csv' every ::1 using 1:4:5 with filledcurves lc rgb '#c05020' notitle
set title 'gain reduction (10 ms windows, against the gain on a quiet signal)'
set format x '%g'
set xlabel 'time (s)'
set ylabel 'gain reduction (dB)'
set yrange [$GR_AXIS:0]
plot '$OUT/demo_levels.csv' every ::1 using 1:8 with lines lw 1.5 lc rgb '#208040' notitle
unset multiplot
EOF

gnuplot <<EOF
set terminal $TERM_CURVE
set output '$OUT/static_curve.png'
set datafile separator ','
set title "Static curve, preset \"$PRESET\" (1 kHz sines, settled level)" font ',13'
set grid
set key top left box opaque
set xlabel 'input level (dBFS, sine)'
set ylabel 'output level (dBFS, sine)'
set xrange [-60:10]
set yrange [-60:*]
set size ratio -1
set xtics 10
set ytics 10
plot x with lines dt 2 lc rgb '#808080' title 'unity (no processing)', \
     '$OUT/static_curve.csv' every ::1 using 1:2 with linespoints pt 7 ps 0.6 lw 2 lc rgb '#c05020' title 'measured output'
EOF

SHOTS=()
if [ -n "${DISPLAY:-}" ] &&
   "$VSTTOOL" screenshot "$PLUGIN" "$OUT/editor.png" --preset "$PRESET" --audio "$OUT/demo_input.wav"; then
  SHOTS=(editor.png)
else
  echo "demo: editor.png not written (no X server, or the plug-in opened no editor)" >&2
fi

echo "demo files in $OUT:"
for f in demo_input.wav demo_output.wav demo_waveforms.png static_curve.png "${SHOTS[@]}" demo_levels.csv static_curve.csv; do
  echo "  $OUT/$f"
done
