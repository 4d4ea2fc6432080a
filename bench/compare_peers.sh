#!/usr/bin/env bash
# Our plug-in next to two Debian compressors, through the same host (vsttool bench) in the same run.
#
#   bench/compare_peers.sh BUILD_DIR [--rounds N] [--seconds S] [--callgrind-runs C] [--no-callgrind] [--no-ours-table]
#
# Signal: white noise at -12 dBFS peak, 44.1 kHz, blocks of 512 frames; the peers and ours "32-bit" through the
# 32-bit replacing entry, ours "64-bit" through the 64-bit one.
# Settings, so that every plug-in compresses that noise all the time:
#   ours                 program 7 "Heavy Compression" (threshold -24 dB, ratio 20)
#   ZamComp, ZamCompX2   Threshold -30 dB (normalised 0.625 of -80..0 dB), other parameters at their defaults;
#                        their last input is a side-chain: it gets silence, and their Sidechain switch stays off,
#                        so they detect on the main input
#   LSP Compressor       al (attack threshold) -30 dB (normalised 0.5 of -60..0 dB), other parameters at defaults
# LV2 rows, through our LV2 host (vsttool bench BUNDLE --uri URI, lilv) in the same interleaved rounds, each
# against ours as LV2 (the 32-bit routine):
#   ours (LV2)           preset 7 "Heavy Compression"
#   x42 darc             threshold -30 dB, other ports at their defaults (no oversampling in darc)
#   ZamComp, ZamCompX2   thr -30 dB, side-chain input silent
#   Ardour a-comp        its Threshold port at -30 dB (when Debian's ardour-lv2-plugins is installed)
# LV2 rows give no memory and no 256-instance figures (vsttool bench --instances is VST 2 only).
# The threshold parameters are found by name in `vsttool info`; the values the plug-ins then show are printed.
#
# Time: ns per frame of the process call. Every round runs each configuration once (vsttool bench, median of 3
# runs of S seconds of audio), one after the other (ABAB...), so a slow patch of the machine hits all of them;
# the table gives the median over the rounds, pinned to one processor (taskset) when taskset exists.
# Instructions: instructions per frame inside the process call, counted by callgrind (--toggle-collect on the
# one function of vsttool that calls the process entry), median of C runs.
# Ratios: a peer's row gives ours (32-bit, same channel layout) / peer, below 1 ours costs less; our 64-bit row
# gives 64-bit / 32-bit.
# Memory: resident memory per instance, vsttool bench --instances 256 (one set of host buffers, no request
# log; the growth of the resident set over 256 instances that have each processed one block, / 256).
# 256 instances: ours only, the same blocks through 256 instances in turn on one thread (vsttool bench
# --instances 256, in the same rounds), ns per frame of one instance, and that / the single instance's figure.
#
# Peers: apt-get install zam-plugins lsp-plugins-vst x42-plugins (./run bench installs them); Ardour's a-comp
# comes with ardour-lv2-plugins.
set -euo pipefail

usage() { echo "usage: $0 BUILD_DIR [--rounds N] [--seconds S] [--callgrind-runs C] [--no-callgrind] [--no-ours-table]" >&2; exit 2; }
[ $# -ge 1 ] || usage
BUILD=$(cd "$1" && pwd); shift
ROUNDS=5
SECONDS_PER_RUN=4
CG_RUNS=3
CALLGRIND=1
OURS_TABLE=1
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) ROUNDS=$2; shift 2 ;;
    --seconds) SECONDS_PER_RUN=$2; shift 2 ;;
    --callgrind-runs) CG_RUNS=$2; shift 2 ;;
    --no-callgrind) CALLGRIND=0; shift ;;
    --no-ours-table) OURS_TABLE=0; shift ;;
    *) usage ;;
  esac
done

VSTTOOL=$BUILD/bin/vsttool
OURS_STEREO=$BUILD/plugins/VeltrasonicCompressorStereo.so
OURS_MONO=$BUILD/plugins/VeltrasonicCompressorMono.so
ZAM_STEREO=/usr/lib/vst/ZamCompX2-vst.so
ZAM_MONO=/usr/lib/vst/ZamComp-vst.so
LSP_STEREO=/usr/lib/vst/lsp-plugins/compressor-stereo.so
LSP_MONO=/usr/lib/vst/lsp-plugins/compressor-mono.so
OURS_LV2=$BUILD/lv2/VeltrasonicCompressor.lv2
OURS_LV2_URI=https://ksq.invalid/lv2/veltrasonic-compressor
BLOCK=512
CG_BLOCKS=200          # blocks counted under callgrind (102400 frames at 512)
CG_FUNCTION=KSQ_BenchMeasuredBlocks
CG_FUNCTION_LV2=KSQ_Lv2BenchMeasuredBlocks

for f in "$VSTTOOL" "$OURS_STEREO" "$OURS_MONO"; do
  [ -e "$f" ] || { echo "compare_peers: $f is missing; build first" >&2; exit 1; }
done
if [ "$CALLGRIND" = 1 ] && ! command -v valgrind >/dev/null; then
  echo "compare_peers: valgrind not found: instruction counts left out" >&2
  CALLGRIND=0
fi
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# The parameter of a plug-in with this exact name, through vsttool info (fails when it has none).
require_param() {  # file name
  "$VSTTOOL" info "$1" 2>/dev/null | awk -v n="$2" '$1 ~ /^[0-9]+$/ && $2 == n { found = 1 } END { exit !found }' || {
    echo "compare_peers: $1 has no parameter '$2' (vsttool info $1)" >&2; return 1; }
}

# Configurations: group|kind|label|file|vsttool bench arguments; kind: ours32, ours64 or peer.
CONFIGS=()
add_config() { CONFIGS+=("$1|$2|$3"); }
add_group() {  # group ours-file zam-file lsp-file
  local group=$1
  add_config "$group|ours32|Veltrasonic Compressor $group, 32-bit (program 7)" "$2" "--program 7"
  add_config "$group|ours64|Veltrasonic Compressor $group, 64-bit (program 7)" "$2" "--program 7 --double"
  if [ -e "$3" ] && require_param "$3" Threshold; then
    add_config "$group|peer|$(basename "$3" -vst.so) (Threshold -30 dB, side-chain silent)" "$3" "--param Threshold=norm:0.625"
  else
    echo "compare_peers: $3 not installed (apt-get install zam-plugins): left out" >&2
  fi
  if [ -e "$4" ] && require_param "$4" al; then
    add_config "$group|peer|LSP Compressor $group (al -30 dB)" "$4" "--param al=norm:0.5"
  else
    echo "compare_peers: $4 not installed (apt-get install lsp-plugins-vst): left out" >&2
  fi
}
add_group Stereo "$OURS_STEREO" "$ZAM_STEREO" "$LSP_STEREO"
add_group Mono "$OURS_MONO" "$ZAM_MONO" "$LSP_MONO"

# LV2: the symbol of a bundle's control input named NAME (any case), through vsttool info; empty if none.
lv2_port_symbol() {  # bundle uri name
  "$VSTTOOL" info "$1" "$2" 2>/dev/null | awk -v n="$3" '
    $2 == "ctl" && $3 == "in" { name = ""; for (i = 5; i <= NF && $i !~ /\.\./; ++i) name = name (name == "" ? "" : " ") $i
                               if (tolower(name) == tolower(n) || tolower($4) == tolower(n)) { print $4; exit } }'
}
lv2_bundle_of() {  # bundle folder name -> its path in the system's LV2 folders, or empty
  local d
  for d in /usr/lib/lv2 /usr/lib/x86_64-linux-gnu/lv2 /usr/local/lib/lv2 /usr/lib/ardour*/LV2 /usr/lib/*/ardour*/LV2; do
    [ -d "$d/$1" ] && { echo "$d/$1"; return 0; }
  done
  return 0
}
add_lv2_peer() {  # group label bundle-folder uri threshold-port-name
  local bundle symbol
  bundle=$(lv2_bundle_of "$3")
  if [ -z "$bundle" ]; then
    echo "compare_peers: LV2 bundle $3 not installed: $2 left out" >&2
    return
  fi
  symbol=$(lv2_port_symbol "$bundle" "$4" "$5")
  if [ -z "$symbol" ]; then
    echo "compare_peers: $4 has no control input '$5': left out" >&2
    return
  fi
  add_config "$1|lv2peer|$2 ($symbol -30 dB)" "$bundle" "--uri $4 --param $symbol=-30"
}
add_lv2_group() {  # group ours-uri darc-uri zam-folder zam-uri acomp-uri
  local group=$1
  if [ -d "$OURS_LV2" ]; then
    add_config "$group|lv2ours|Veltrasonic Compressor ${group#LV2-}, LV2 (preset 7)" "$OURS_LV2" "--uri $2 --program 7"
  else
    echo "compare_peers: $OURS_LV2 missing: the LV2 rows are left out" >&2
    return
  fi
  add_lv2_peer "$group" "x42 darc ${group#LV2-}, LV2" darc.lv2 "$3" threshold
  add_lv2_peer "$group" "$(basename "$4" .lv2), LV2 (side-chain silent)" "$4" "$5" thr
  add_lv2_peer "$group" "Ardour a-comp ${group#LV2-}, LV2" a-comp.lv2 "$6" threshold
}
add_lv2_group LV2-Stereo "$OURS_LV2_URI/stereo" "http://gareus.org/oss/lv2/darc#stereo" ZamCompX2.lv2 urn:zamaudio:ZamCompX2 \
  "urn:ardour:a-comp#stereo"
add_lv2_group LV2-Mono "$OURS_LV2_URI/mono" "http://gareus.org/oss/lv2/darc#mono" ZamComp.lv2 urn:zamaudio:ZamComp \
  "urn:ardour:a-comp"

PIN=()
if command -v taskset >/dev/null; then PIN=(taskset -c "$(( $(nproc) > 2 ? 2 : 0 ))"); fi
INSTANCES=256

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

bench_ns() {  # file args... -> ns per frame
  local file=$1; shift
  "${PIN[@]}" "$VSTTOOL" bench "$file" --frames-per-block "$BLOCK" --seconds "$SECONDS_PER_RUN" --runs 3 "$@" \
    | awk -F'[= ]' '/^result/ { print $3 }'
}

# ns per frame of one instance with INSTANCES of them in turn; a shorter run per instance (the same blocks in all).
bench_ns_many() {  # file args...
  local file=$1; shift
  local s
  s=$(awk -v s="$SECONDS_PER_RUN" -v n="$INSTANCES" 'BEGIN { v = 8 * s / n; if (v < 0.02) v = 0.02; print v }')
  "${PIN[@]}" "$VSTTOOL" bench "$file" --frames-per-block "$BLOCK" --seconds "$s" --runs 3 --instances "$INSTANCES" "$@" \
    | awk -F'[= ]' '/^result/ { print $3 }'
}

memory_kib() {  # file args... -> resident KiB per instance over INSTANCES instances
  local file=$1; shift
  [ -d "$file" ] && { echo "-"; return; }  # an LV2 bundle: no --instances
  "$VSTTOOL" bench "$file" --frames-per-block "$BLOCK" --seconds 0.02 --runs 1 --instances "$INSTANCES" "$@" \
    | awk '/^memory/ { for (i = 1; i <= NF; ++i) if ($i ~ /^per_instance_kib=/) { sub(/.*=/, "", $i); print $i } }'
}

callgrind_instructions() {  # file args... -> instructions per frame inside the process call
  local file=$1; shift
  local out=$TMP/cg.out
  local frames function=$CG_FUNCTION
  [ -d "$file" ] && function=$CG_FUNCTION_LV2  # an LV2 bundle: run() is called from another function
  frames=$(valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no --toggle-collect="$function" \
             "$VSTTOOL" bench "$file" --frames-per-block "$BLOCK" --callgrind-iterations "$CG_BLOCKS" "$@" 2>/dev/null \
           | awk -F'[= ]' '/^result/ { print $3 }')
  local ir
  ir=$(awk '/^(summary|totals):/ { print $2; exit }' "$out")
  rm -f "$out"
  awk -v ir="$ir" -v n="$frames" 'BEGIN { if (n > 0) printf "%.1f\n", ir / n; else print "nan" }'
}

ROOT=$(cd "$(dirname "$0")/.." && pwd)
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo '?'),"\
     "$(nproc) cores,$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2)"
echo "== settings as the plug-ins show them (vsttool bench, blocks of $BLOCK)"
for c in "${CONFIGS[@]}"; do
  IFS='|' read -r group kind label file args <<<"$c"
  # shellcheck disable=SC2086
  "$VSTTOOL" bench "$file" --frames-per-block "$BLOCK" --seconds 0.05 --runs 1 $args | awk 'NR == 1 || /^settings:/ { print "  " $0 }'
done

echo "== memory: $INSTANCES instances each"
declare -A NS CG MEM MANY
for i in "${!CONFIGS[@]}"; do
  IFS='|' read -r group kind label file args <<<"${CONFIGS[$i]}"
  # shellcheck disable=SC2086
  MEM[$i]=$(memory_kib "$file" $args)
done
echo "== timing: $ROUNDS rounds, interleaved${PIN:+, pinned (${PIN[*]})}"
for ((r = 1; r <= ROUNDS; r++)); do
  for i in "${!CONFIGS[@]}"; do
    IFS='|' read -r group kind label file args <<<"${CONFIGS[$i]}"
    # shellcheck disable=SC2086
    v=$(bench_ns "$file" $args)
    NS[$i]="${NS[$i]:-} $v"
    if [ "$kind" = ours32 ] || [ "$kind" = ours64 ]; then
      # shellcheck disable=SC2086
      v=$(bench_ns_many "$file" $args)
      MANY[$i]="${MANY[$i]:-} $v"
    fi
  done
  echo "  round $r done"
done
if [ "$CALLGRIND" = 1 ]; then
  echo "== instructions: callgrind, $CG_RUNS runs each, interleaved"
  for ((r = 1; r <= CG_RUNS; r++)); do
    for i in "${!CONFIGS[@]}"; do
      IFS='|' read -r group kind label file args <<<"${CONFIGS[$i]}"
      # shellcheck disable=SC2086
      v=$(callgrind_instructions "$file" $args)
      CG[$i]="${CG[$i]:-} $v"
    done
  done
fi

echo
echo "== per frame, 44.1 kHz, white noise -12 dBFS peak, blocks of $BLOCK"
echo "   ratio: peers ours 32-bit / peer (below 1: ours costs less), ours 64-bit / 32-bit; ours runs its compressor at"
echo "   twice the rate, the peers do not. ns: median of $ROUNDS interleaved rounds; instructions inside the process"
echo "   call: median of $CG_RUNS callgrind runs; KiB: resident memory per instance over $INSTANCES instances;"
echo "   x$INSTANCES: ns per frame of one instance with $INSTANCES instances processed in turn, and that / one instance"
printf '%-58s %9s %6s %12s %6s %9s %9s %6s\n' "plug-in" "ns/frame" "ratio" "instr/frame" "ratio" "KiB/inst" "x$INSTANCES ns" "/one"
for group in Stereo Mono LV2-Stereo LV2-Mono; do
  OURS_NS=""; OURS_CG=""
  for i in "${!CONFIGS[@]}"; do
    IFS='|' read -r g kind label file args <<<"${CONFIGS[$i]}"
    [ "$g" = "$group" ] || continue
    ns=$(tr ' ' '\n' <<<"${NS[$i]}" | grep -v '^$' | median)
    cg="-"
    if [ "$CALLGRIND" = 1 ]; then cg=$(tr ' ' '\n' <<<"${CG[$i]}" | grep -v '^$' | median); fi
    many="-"; many_ratio="-"
    if [ "$kind" = ours32 ] || [ "$kind" = ours64 ]; then
      many=$(tr ' ' '\n' <<<"${MANY[$i]}" | grep -v '^$' | median)
      many_ratio=$(awk -v a="$many" -v b="$ns" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
      many=$(awk -v a="$many" 'BEGIN { printf "%.1f", a }')
    fi
    if [ "$kind" = ours32 ] || [ "$kind" = lv2ours ]; then
      OURS_NS=$ns; OURS_CG=$cg; ratio_ns="-"; ratio_cg="-"
    elif [ "$kind" = ours64 ]; then
      ratio_ns=$(awk -v a="$ns" -v b="$OURS_NS" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
      ratio_cg=$(awk -v a="$cg" -v b="$OURS_CG" 'BEGIN { if (b + 0 > 0) printf "%.2f", a / b; else print "-" }')
    else
      ratio_ns=$(awk -v a="$OURS_NS" -v b="$ns" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
      ratio_cg=$(awk -v a="$OURS_CG" -v b="$cg" 'BEGIN { if (b + 0 > 0) printf "%.2f", a / b; else print "-" }')
    fi
    printf '%-58s %9.1f %6s %12s %6s %9s %9s %6s\n' "$label" "$ns" "$ratio_ns" "$cg" "$ratio_cg" "${MEM[$i]:--}" "$many" "$many_ratio"
  done
done

if [ "$OURS_TABLE" = 1 ]; then
  echo
  echo "== ours alone, program 7, per frame (time: median of 5 runs; instructions: callgrind, one run)"
  printf '%-8s %-7s %6s %10s %12s\n' "build" "entry" "block" "ns/frame" "instr/frame"
  for build in Stereo Mono; do
    file=$BUILD/plugins/VeltrasonicCompressor$build.so
    for prec in 32 64; do
      extra=""; [ "$prec" = 64 ] && extra="--double"
      for b in 64 512 4096; do
        # shellcheck disable=SC2086
        ns=$("${PIN[@]}" "$VSTTOOL" bench "$file" --frames-per-block "$b" --seconds "$SECONDS_PER_RUN" --runs 5 --program 7 $extra \
             | awk -F'[= ]' '/^result/ { print $3 }')
        cg="-"
        if [ "$CALLGRIND" = 1 ]; then
          blocks=$(( CG_BLOCKS * BLOCK / b )); [ "$blocks" -ge 1 ] || blocks=1
          out=$TMP/cg.ours
          # shellcheck disable=SC2086
          frames=$(valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no --toggle-collect="$CG_FUNCTION" \
                     "$VSTTOOL" bench "$file" --frames-per-block "$b" --callgrind-iterations "$blocks" --program 7 $extra 2>/dev/null \
                   | awk -F'[= ]' '/^result/ { print $3 }')
          ir=$(awk '/^(summary|totals):/ { print $2; exit }' "$out")
          cg=$(awk -v ir="$ir" -v n="$frames" 'BEGIN { if (n > 0) printf "%.1f", ir / n; else print "nan" }')
        fi
        printf '%-8s %-7s %6s %10.1f %12s\n' "$build" "${prec}-bit" "$b" "$ns" "$cg"
      done
    done
  done
fi
