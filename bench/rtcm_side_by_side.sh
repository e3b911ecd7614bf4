#!/usr/bin/env bash
# Side by side: quorsel-feed (frames as JSON lines) against gpsd's gpsdecode (JSON output) on the
# shared RTCM 3 captures concatenated to at least 20 MB, end to end, output to a file.
#   bench/rtcm_side_by_side.sh [--runs N] [--input FILE]
# The concatenation is made in a temporary folder and removed afterwards. Each tool runs N times
# (default 5), alternating; the best and the median wall times are reported, with the CPU time
# of the best run, the ratio, the input size and the machine's load.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
input=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --input) input="$2"; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--input FILE]" >&2; exit 2 ;;
  esac
done

testdata="${QUORSEL_TESTDATA_DIR:-$(cd .. && pwd)/shared/testdata}"
feed="${QUORSEL_BIN_DIR:-build/bin}/quorsel-feed"
command -v gpsdecode >/dev/null || { echo "gpsdecode is not installed (gpsd-tools)" >&2; exit 1; }
[ -x "$feed" ] || { echo "$feed is not built" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
if [ -z "$input" ]; then
  input="$tmp/rtcm.bin"
  mapfile -t captures < <(find "$testdata/rtcm" -type f | LC_ALL=C sort)
  cat "${captures[@]}" >"$tmp/once.bin"
  : >"$input"
  while [ "$(stat -c %s "$input")" -lt 20000000 ]; do cat "$tmp/once.bin" >>"$input"; done
fi

# One run: "wall user+sys" in seconds.
measure() {
  /usr/bin/time -f "%e %U %S" -o "$tmp/time" "$@" >"$tmp/out" 2>/dev/null
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$tmp/time"
}
: >"$tmp/feed.times"
: >"$tmp/gpsd.times"
for _ in $(seq "$runs"); do
  measure "$feed" "$input" >>"$tmp/feed.times"
  measure sh -c 'exec gpsdecode -j <"$0"' "$input" >>"$tmp/gpsd.times"
done

summary() {  # best wall, its cpu, median wall
  sort -n "$1" |
    awk '{ w[NR] = $1; c[NR] = $2 } END { printf "%s %s %s\n", w[1], c[1], w[int((NR + 1) / 2)] }'
}
read -r fbest fcpu fmed < <(summary "$tmp/feed.times")
read -r gbest gcpu gmed < <(summary "$tmp/gpsd.times")
bytes=$(stat -c %s "$input")
megabytes=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }')
printf 'input          %s bytes (%s MB)\n' "$bytes" "$megabytes"
printf 'machine        %s cores, load average %s\n' "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'quorsel-feed   best %ss (cpu %ss), median %ss\n' "$fbest" "$fcpu" "$fmed"
printf 'gpsdecode -j   best %ss (cpu %ss), median %ss\n' "$gbest" "$gcpu" "$gmed"
awk -v gb="$gbest" -v fb="$fbest" -v gm="$gmed" -v fm="$fmed" \
  'BEGIN { printf "gpsdecode / quorsel-feed   best %.1fx, median %.1fx\n", gb / fb, gm / fm }'
