#!/usr/bin/env bash
# Our plug-in next to two Debian compressors, through the same host (vsttool bench) in the same run.
#
#   bench/compare_peers.sh BUILD_DIR [--rounds N] [--seconds S] [--callgrind-runs C] [--no-callgrind] [--no-ours-table]
#                          [--win32 DIR] [--win64 DIR] [--no-windows] [--wine-prefix DIR]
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
# Windows rows: ours as the Windows cross builds' DLLs under wine, each through the vsttool.exe of its own build
# (--win32 DIR: the i686 build, --win64 DIR: the x86_64 build; by default build-win32 and build-win64 next to
# BUILD_DIR when they exist), program 7, in the same interleaved rounds and pinned the same way:
#   i686 DLL, 32-bit     the i686 DLL's 32-bit replacing entry
#   x86_64 DLL, 32-bit   the x86_64 DLL's 32-bit replacing entry
#   x86_64 DLL, 64-bit   the x86_64 DLL's 64-bit replacing entry (--double)
# Their ratio: DLL / Linux file of the same channel layout and entry (above 1 the DLL costs more). The time is
# vsttool.exe's own figure, measured inside the process, so wine's start-up does not enter it; a wine prefix of
# the script's own (in its temporary folder, or --wine-prefix DIR, which is kept; created when it has no
# registry yet) with one persistent wine server for the whole run (started with wineserver -p, pinned like the
# timed runs, stopped with wineserver -k at the end), WINEDEBUG=-all. No instruction counts (callgrind does not
# run wine's programs), no memory and no 256-instance figures for them. Left out, with a note, when wine or the
# folders are missing, or with --no-windows.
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

usage() {
  echo "usage: $0 BUILD_DIR [--rounds N] [--seconds S] [--callgrind-runs C] [--no-callgrind] [--no-ours-table]" \
       "[--win32 DIR] [--win64 DIR] [--no-windows] [--wine-prefix DIR]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
BUILD=$(cd "$1" && pwd); shift
WIN32_DIR=$(dirname "$BUILD")/build-win32
WIN64_DIR=$(dirname "$BUILD")/build-win64
WINDOWS=1
WINE_PREFIX=""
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
    --win32) WIN32_DIR=$2; shift 2 ;;
    --win64) WIN64_DIR=$2; shift 2 ;;
    --no-windows) WINDOWS=0; shift ;;
    --wine-prefix) WINE_PREFIX=$2; shift 2 ;;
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
WINE_SERVER=0
finish() {
  if [ "$WINE_SERVER" = 1 ]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true  # gone before its prefix is removed
  fi
  rm -rf "$TMP"
}
trap finish EXIT

# The command that runs vsttool on FILE, into TOOL, and FILE as that command names it, into TOOL_FILE: the
# Linux vsttool, or for a Windows DLL (BUILD/plugins/NAME.dll) its build's BUILD/bin/vsttool.exe under wine,
# with the path as the program sees it (wine maps Z: to /). Its output has CR LF line ends: pipe it through
# tr -d '\r'.
tool_for() {  # file
  case "$1" in
    *.dll) TOOL=(wine "$(dirname "$(dirname "$1")")/bin/vsttool.exe"); TOOL_FILE="Z:${1//\//\\}" ;;
    *) TOOL=("$VSTTOOL"); TOOL_FILE=$1 ;;
  esac
}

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

# Windows: a build folder counts when it has vsttool.exe and both DLLs.
windows_build_ok() {  # dir what
  local f
  for f in "$1/bin/vsttool.exe" "$1/plugins/VeltrasonicCompressorStereo.dll" "$1/plugins/VeltrasonicCompressorMono.dll"; do
    [ -e "$f" ] || { echo "compare_peers: $f missing: the $2 rows are left out" >&2; return 1; }
  done
}
WIN32_OK=0; WIN64_OK=0
if [ "$WINDOWS" = 0 ]; then
  :
elif ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
  echo "compare_peers: wine not found: the Windows DLL rows are left out" >&2
else
  if [ -n "$WIN32_DIR" ] && windows_build_ok "$WIN32_DIR" "i686 DLL"; then WIN32_OK=1; WIN32_DIR=$(cd "$WIN32_DIR" && pwd); fi
  if [ -n "$WIN64_DIR" ] && windows_build_ok "$WIN64_DIR" "x86_64 DLL"; then WIN64_OK=1; WIN64_DIR=$(cd "$WIN64_DIR" && pwd); fi
fi
add_windows_group() {  # group variant
  local dll=plugins/VeltrasonicCompressor$2.dll
  if [ "$WIN32_OK" = 1 ]; then
    add_config "$1|dll32|Veltrasonic Compressor $2, i686 DLL, 32-bit (wine)" "$WIN32_DIR/$dll" "--program 7"
  fi
  if [ "$WIN64_OK" = 1 ]; then
    add_config "$1|dll32|Veltrasonic Compressor $2, x86_64 DLL, 32-bit (wine)" "$WIN64_DIR/$dll" "--program 7"
    add_config "$1|dll64|Veltrasonic Compressor $2, x86_64 DLL, 64-bit (wine)" "$WIN64_DIR/$dll" "--program 7 --double"
  fi
}
# A build whose vsttool.exe does not run a short bench of its stereo DLL (no 32-bit wine, say) gives no rows.
windows_build_runs() {  # dir what
  tool_for "$1/plugins/VeltrasonicCompressorStereo.dll"
  "${PIN[@]}" "${TOOL[@]}" bench "$TOOL_FILE" --frames-per-block "$BLOCK" --seconds 0.01 --runs 1 2>/dev/null \
    | tr -d '\r' | grep -q '^result' || {
    echo "compare_peers: $1/bin/vsttool.exe does not run under wine: the $2 rows are left out" >&2; return 1; }
}
if [ "$WIN32_OK" = 1 ] || [ "$WIN64_OK" = 1 ]; then
  export WINEPREFIX=${WINE_PREFIX:-$TMP/wine-prefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  WINEPREFIX=$(cd "$WINEPREFIX" && pwd)
  if [ ! -e "$WINEPREFIX/system.reg" ]; then
    echo "compare_peers: creating the wine prefix $WINEPREFIX" >&2
    "${PIN[@]}" wineboot -i >/dev/null 2>&1 || true  # whether it runs: windows_build_runs
    wineserver -w  # the prefix written out before the persistent server starts
  fi
  "${PIN[@]}" wineserver -p
  WINE_SERVER=1
  if [ "$WIN32_OK" = 1 ] && ! windows_build_runs "$WIN32_DIR" "i686 DLL"; then WIN32_OK=0; fi
  if [ "$WIN64_OK" = 1 ] && ! windows_build_runs "$WIN64_DIR" "x86_64 DLL"; then WIN64_OK=0; fi
fi
add_windows_group Windows-Stereo Stereo
add_windows_group Windows-Mono Mono
INSTANCES=256

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

bench_ns() {  # file args... -> ns per frame
  local file=$1; shift
  tool_for "$file"
  "${PIN[@]}" "${TOOL[@]}" bench "$TOOL_FILE" --frames-per-block "$BLOCK" --seconds "$SECONDS_PER_RUN" --runs 3 "$@" \
    | tr -d '\r' | awk -F'[= ]' '/^result/ { print $3 }'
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
  [ -d "$file" ] && { echo "-"; return; }        # an LV2 bundle: no --instances
  [[ "$file" == *.dll ]] && { echo "-"; return; }  # a Windows DLL: no resident-set figure under wine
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
  tool_for "$file"
  # shellcheck disable=SC2086
  "${PIN[@]}" "${TOOL[@]}" bench "$TOOL_FILE" --frames-per-block "$BLOCK" --seconds 0.05 --runs 1 $args | tr -d '\r' \
    | awk 'NR == 1 || /^settings:/ { print "  " $0 }'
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
      [[ "$kind" == dll* ]] && continue  # callgrind runs no Windows program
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
echo "   x$INSTANCES: ns per frame of one instance with $INSTANCES instances processed in turn, and that / one instance;"
if [ "$WIN32_OK" = 1 ] || [ "$WIN64_OK" = 1 ]; then
  echo "   DLL rows (wine): ratio DLL / the Linux file's figure for the same channels and entry, no instructions"
fi
printf '%-58s %9s %6s %12s %6s %9s %9s %6s\n' "plug-in" "ns/frame" "ratio" "instr/frame" "ratio" "KiB/inst" "x$INSTANCES ns" "/one"
declare -A LINUX_NS  # ours on Linux by "variant|kind": the reference of the DLL rows
for group in Stereo Mono Windows-Stereo Windows-Mono LV2-Stereo LV2-Mono; do
  OURS_NS=""; OURS_CG=""
  for i in "${!CONFIGS[@]}"; do
    IFS='|' read -r g kind label file args <<<"${CONFIGS[$i]}"
    [ "$g" = "$group" ] || continue
    ns=$(tr ' ' '\n' <<<"${NS[$i]}" | grep -v '^$' | median)
    cg="-"
    if [ "$CALLGRIND" = 1 ] && [[ "$kind" != dll* ]]; then cg=$(tr ' ' '\n' <<<"${CG[$i]}" | grep -v '^$' | median); fi
    many="-"; many_ratio="-"
    if [ "$kind" = ours32 ] || [ "$kind" = ours64 ]; then
      many=$(tr ' ' '\n' <<<"${MANY[$i]}" | grep -v '^$' | median)
      many_ratio=$(awk -v a="$many" -v b="$ns" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
      many=$(awk -v a="$many" 'BEGIN { printf "%.1f", a }')
    fi
    if [ "$kind" = ours32 ] || [ "$kind" = ours64 ]; then LINUX_NS["$g|$kind"]=$ns; fi
    if [ "$kind" = dll32 ] || [ "$kind" = dll64 ]; then
      ratio_cg="-"
      ratio_ns=$(awk -v a="$ns" -v b="${LINUX_NS["${g#Windows-}|ours${kind#dll}"]:-}" \
                   'BEGIN { if (b + 0 > 0) printf "%.2f", a / b; else print "-" }')
    elif [ "$kind" = ours32 ] || [ "$kind" = lv2ours ]; then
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
