#!/usr/bin/env bash
# Builds the widget-free test programs and the tools they start with AddressSanitizer and
# UndefinedBehaviorSanitizer in build/asan, compiling only what those tests run (the folders are
# named in tests/CMakeLists.txt), and runs them. "build" or "test" as the argument runs one half.
#
# ThreadSanitizer is not run: Debian's Qt is not instrumented, and it sees neither QMutex (atomics
# and futexes inside libQt5Core), nor the locked event queue behind queued connections, nor
# QThread::wait(). Every hand-over to and from the decoding thread, even under a QMutex, is then
# reported as a race; suppressing those would hide exactly the code it should check.
set -euo pipefail
cd "$(dirname "$0")/.."

step=${1:-all}
jobs=$(nproc 2>/dev/null || echo 2)
tree=build/asan

if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "[sanitize] clang++-14 is missing: run scripts/install-deps.sh" >&2
  exit 1
fi

if [ "$step" != test ]; then
  # clang, which the fuzz build needs anyway, compiles this tree faster than gcc.
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DQUORSEL_SANITIZE=address,undefined -DQUORSEL_WERROR="${QUORSEL_WERROR:-OFF}" >/dev/null
  cmake --build "$tree" -j "$jobs" --target quorsel_asan_checks
fi

if [ "$step" != build ]; then
  # Any report file fails the run, also one written by a tool whose exit status its check does
  # not look at.
  reports="$tree/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  status=0
  # Two tests more than cores, as scripts/test.sh runs them: most wait more than they work.
  ctest --test-dir "$tree" -L asan -j $((jobs + 2)) --output-on-failure --timeout 600 || status=1
  if [ -n "$(ls -A "$reports")" ]; then
    for report in "$reports"/*; do
      echo "[sanitize] report $report:" >&2
      head -c 20000 "$report" >&2
    done
    status=1
  fi
  exit $status
fi
