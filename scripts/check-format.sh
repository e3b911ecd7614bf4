#!/usr/bin/env bash
# Checks that every C++ file of the tree is laid out as .clang-format says (clang-format-14,
# which scripts/install-deps.sh installs); lists those that are not. `clang-format-14 -i FILE`
# lays one out.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format-14 >/dev/null 2>&1; then
  echo "[format] clang-format-14 is missing: run scripts/install-deps.sh" >&2
  exit 1
fi
report=$(git ls-files -z '*.cpp' '*.h' |
         xargs -0 -P "$(nproc 2>/dev/null || echo 2)" -n 25 clang-format-14 --dry-run -Werror 2>&1 |
         sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' |
         sort -u || true)
if [ -n "$report" ]; then
  echo "[format] not laid out as .clang-format says (clang-format-14 -i FILE):" >&2
  echo "$report" | sed 's/^/  /' >&2
  exit 1
fi
echo "[format] every C++ file is laid out as .clang-format says"
