#!/usr/bin/env bash
# Searches one input reader for new faults with a random seed, outside the test suite (which
# replays tests/fuzz/corpus/ and mutates from a fixed seed). The search corpus is kept in
# build/fuzz/corpus/TARGET between runs; a finding is minimised and printed with what to do.
#   scripts/fuzz.sh TARGET [SECONDS]   (default 600 s)
set -euo pipefail
cd "$(dirname "$0")/.."
targets="tavrel rtcm mcap nmea can_line firmware_hex modbus_reply ntrip_response"
target=${1:-}
if [ -z "$target" ] || ! grep -qw -- "$target" <<<"$targets"; then
  echo "usage: scripts/fuzz.sh TARGET [SECONDS]; TARGET one of: $targets" >&2
  exit 2
fi
seconds=${2:-600}
QUORSEL_FUZZ_ONLY=1 scripts/build.sh
python=/usr/bin/python3
[ -x "$python" ] || python=python3
exec "$python" tests/fuzz/run_fuzzer.py --discover "build/fuzz/bin/fuzz_$target" "$target" "$seconds"
