#!/usr/bin/env bash
# Installs what is needed, checks the C++ layout, builds everything in build/ and runs the whole
# test suite; the widget-free tests (label "asan") run in the instrumented build of
# scripts/sanitize.sh instead, under the sanitizers, so they are compiled and run once. A check
# whose fault shows only at full speed runs in both: build/ leaves its "asan" label out
# (quorsel_also_unsanitized in tests/CMakeLists.txt). Prints how long each step took; fails when
# the layout check or either run failed.
set -euo pipefail
cd "$(dirname "$0")/.."

step() {
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  echo "[test] $name: $((SECONDS - start)) s"
  return $rc
}

step install scripts/install-deps.sh
# The tree builds without a warning; these builds keep it so.
export QUORSEL_WERROR=1
status=0
# The layout check fails the run at the end, after every test has run.
step format scripts/check-format.sh || status=1
step build env QUORSEL_SANITIZED_TESTS_ELSEWHERE=1 scripts/build.sh
step "sanitizer build" scripts/sanitize.sh build

# Two tests more than cores: most of them wait on their peers, timers and windows (a run at one
# per core keeps two cores half idle). Many more at once make the device exchanges of the
# window tests miss their time-outs now and then.
jobs=$(($(nproc 2>/dev/null || echo 2) + 2))
step tests ctest --test-dir build -LE asan --output-on-failure -j "$jobs" --timeout 600 || status=1
step "sanitizer tests" scripts/sanitize.sh test || status=1
exit $status
