#!/usr/bin/env bash
# Installs what is needed, builds the program and opens its main window.
# Extra arguments go to the program (the framework's own options, such as -platform).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
QUORSEL_SKIP_FUZZ=1 scripts/build.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display; start it from a desktop session or under Xvfb (xvfb-run -a scripts/run.sh)" >&2
  exit 1
fi
# settings.ini, the log folder and the update marker live beside the executable (build/bin).
exec build/bin/quorsel "$@"
