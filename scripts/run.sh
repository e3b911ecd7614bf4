#!/usr/bin/env bash
# Installs what is needed, builds, and decodes a sample device stream into JSON lines.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
QUORSEL_SKIP_FUZZ=1 scripts/build.sh

python3 - > build/sample-stream.bin <<'PY'
import os, sys
sys.path.insert(0, 'tests/decoding')
import tavrel_stream_check
stream, _ = tavrel_stream_check.build_stream()
sys.stdout.buffer.write(stream)
PY
exec build/bin/quorsel-feed --session uart_0 --stats build/sample-stream.bin "$@"
