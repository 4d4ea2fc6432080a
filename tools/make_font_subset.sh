#!/usr/bin/env bash
# Makes the editor's font, src/platform/fonts/DejaVuSans-Latin1.ttf, from Debian's DejaVu Sans
# (fonts-dejavu-core) with fontTools' subsetter (python3-fonttools): every glyph a Latin-1 byte can name
# (the rasteriser draws Latin-1 bytes only, C0 and C1 controls as nothing), their outlines and advances
# unchanged; the hinting instructions and the layout, kerning and math tables are dropped, since stb_truetype reads neither.
# The platform tests check glyph for glyph that the subset draws what the whole font draws.
#
#   tools/make_font_subset.sh [FULL_FONT [OUTPUT]]
set -euo pipefail
cd "$(dirname "$0")/.."
FULL=${1:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}
OUTPUT=${2:-src/platform/fonts/DejaVuSans-Latin1.ttf}
# Debian's python3-fonttools lives in the system Python, which a PATH may put behind another one.
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3
"$PYTHON" -m fontTools.subset "$FULL" --output-file="$OUTPUT" \
  --unicodes="U+0020-007E,U+00A0-00FF" --no-hinting --layout-features='' --drop-tables+=GDEF,GPOS,GSUB,MATH,kern --name-IDs='*' --name-languages='*' \
  2> >(grep -v "FFTM NOT subset" >&2)
echo "$OUTPUT: $(wc -c < "$OUTPUT") bytes"
