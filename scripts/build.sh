#!/usr/bin/env bash
# Configures and builds the program, its tools and tests in build/ (and, when clang-14 is
# present, the fuzz targets in build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

if [ "${QUORSEL_SKIP_FUZZ:-0}" != 1 ] && command -v clang++-14 >/dev/null 2>&1; then
  san="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link"
  cmake -S . -B build/fuzz -G Ninja -DQUORSEL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DCMAKE_CXX_FLAGS="$san" -DCMAKE_C_FLAGS="$san" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  cmake --build build/fuzz -j "$jobs"
fi
