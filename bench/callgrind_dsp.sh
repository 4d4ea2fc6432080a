#!/usr/bin/env bash
# Instructions per item of each DSP block, counted by valgrind's callgrind inside the workload function
# only (KsqCg_<case> of KSQ_DspBench and everything it calls), repeatable where wall-clock times on shared
# machines are not. Items: detector samples (compressor, high-pass), host samples of one channel
# (resampler), stereo frames (stereo resampler), samples (waveshaper), draws (FastRandom).
#
# Usage: bench/callgrind_dsp.sh [path/to/KSQ_DspBench] [case ...]
set -euo pipefail

bench=${1:-build-dsp/bench/KSQ_DspBench}
shift || true
cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
  cases=(Reference InputSample InputSamplePair HighpassSingle HighpassReserved HighpassReserve
         ResamplerPerSample ResamplerBlock ResamplerStereoShaped WaveshaperSample WaveshaperBlock
         FastRandomSingle FastRandomBlock)
fi
command -v valgrind > /dev/null || { echo "valgrind is not installed (apt-get install -y valgrind)" >&2; exit 1; }
[ -x "$bench" ] || { echo "no benchmark program at $bench (build the KSQ_DspBench target)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-24s %14s %10s %12s\n' case instructions items per_item
for c in "${cases[@]}"; do
  out="$work/$c.out"
  items=$(valgrind --tool=callgrind --collect-atstart=no --toggle-collect="KsqCg_$c" \
            --callgrind-out-file="$out" "$bench" --ksq-callgrind="$c" 2> "$work/$c.log")
  ir=$(awk '/^(summary|totals):/ {print $2; exit}' "$out")
  printf '%-24s %14s %10s %12.2f\n' "$c" "$ir" "$items" "$(awk -v a="$ir" -v b="$items" 'BEGIN {print a / b}')"
done
