#!/usr/bin/env bash
# Builds the widget-free test programs and the tools they start with AddressSanitizer and
# UndefinedBehaviorSanitizer (build/asan), and the decoding pipeline and link tests with
# ThreadSanitizer (build/tsan), then runs them. Each build compiles only what its tests run
# (tests/CMakeLists.txt names them). "build" or "test" as the argument runs one half.
set -euo pipefail
cd "$(dirname "$0")/.."

step=${1:-all}
jobs=$(nproc 2>/dev/null || echo 2)
# name, sanitizers
builds=("asan address,undefined" "tsan thread")

if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "[sanitize] clang++-14 is missing: run scripts/install-deps.sh" >&2
  exit 1
fi

build() {
  local name=$1 sanitizers=$2
  cmake -S . -B "build/$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DQUORSEL_SANITIZE="$sanitizers" >/dev/null
  cmake --build "build/$name" -j "$jobs" --target "quorsel_${name}_checks"
}

# Runs the tests labelled for this build; any report file fails the run, also one written by a
# tool whose exit status its check does not look at.
run_tests() {
  local name=$1 reports="build/$1/sanitizer-reports" status=0
  rm -rf "$reports"
  mkdir -p "$reports"
  ctest --test-dir "build/$name" -L "$name" -j "$jobs" --output-on-failure --timeout 600 || status=1
  if [ -n "$(ls -A "$reports")" ]; then
    for report in "$reports"/*; do
      echo "[sanitize] $name report $report:" >&2
      head -c 20000 "$report" >&2
    done
    status=1
  fi
  return $status
}

status=0
for entry in "${builds[@]}"; do
  read -r name sanitizers <<<"$entry"
  if [ "$step" != test ]; then build "$name" "$sanitizers"; fi
  if [ "$step" != build ]; then run_tests "$name" || status=1; fi
done
exit $status
