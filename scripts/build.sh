#!/usr/bin/env bash
# Configures and builds the program, its tools and tests in build/, and the fuzz targets in
# build/fuzz with clang-14 (QUORSEL_SKIP_FUZZ=1 leaves them out). Without clang-14 the fuzz tests
# of the suite fail, naming what is missing.
# build/ is compiled with clang-14 where it is installed (scripts/install-deps.sh installs it):
# it compiles this code in about three quarters of gcc's time. Without it, the system's compiler.
# QUORSEL_SANITIZED_TESTS_ELSEWHERE=1 leaves out of build/ the test programs that
# scripts/sanitize.sh builds and runs instrumented (scripts/test.sh runs them there only).
# QUORSEL_FUZZ_ONLY=1 builds build/fuzz alone (scripts/fuzz.sh).
# QUORSEL_WERROR=1 makes every warning an error in both trees (scripts/test.sh sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
compiler=()
if command -v clang++-14 >/dev/null 2>&1; then
  compiler=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
fi
elsewhere=OFF
werror=OFF
if [ "${QUORSEL_WERROR:-0}" = 1 ]; then
  werror=ON
fi
if [ "${QUORSEL_SANITIZED_TESTS_ELSEWHERE:-0}" = 1 ]; then
  elsewhere=ON
fi
if [ "${QUORSEL_FUZZ_ONLY:-0}" != 1 ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compiler[@]}" \
        -DQUORSEL_SANITIZED_TESTS_ELSEWHERE=$elsewhere -DQUORSEL_WERROR=$werror >/dev/null
  cmake --build build -j "$jobs"
fi

if [ "${QUORSEL_SKIP_FUZZ:-0}" = 1 ]; then
  exit 0
fi
if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "[build] clang++-14 is missing: the fuzz targets are not built and their tests will" \
       "fail; scripts/install-deps.sh installs clang-14 and libclang-rt-14-dev" >&2
else
  san="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link"
  # The fuzz runs (tests/fuzz/run_fuzzer.py) follow the targets' memory layout, so the checkout's
  # own path is kept out of them where the compiler allows (file names, the sanitizers' source
  # locations); the type names of lambdas still hold it when ccache does not make paths relative.
  parts=$(($(tr -cd / <<<"$PWD" | wc -c) + 1))
  san="$san -ffile-prefix-map=$PWD/= -fsanitize-undefined-strip-path-components=$parts"
  cmake -S . -B build/fuzz -G Ninja -DQUORSEL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUORSEL_WERROR=$werror \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DCMAKE_CXX_FLAGS="$san" -DCMAKE_C_FLAGS="$san" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  cmake --build build/fuzz -j "$jobs"
fi
