#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quorsel needs.
# Idempotent: apt is skipped entirely when everything is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qtbase5-dev qttools5-dev qttools5-dev-tools libqt5svg5-dev
  libqt5serialport5-dev libqt5serialbus5-dev libqt5serialbus5-plugins
  libqt5websockets5-dev qt3d5-dev qt3d-defaultgeometryloader-plugin
  libqcustomplot-dev libkissfft-dev
  libgl1-mesa-dri libglx-mesa0 libegl-mesa0
  libbenchmark-dev zlib1g-dev
  xvfb xauth socat xdotool openbox unzip python3 python3-xlib
  fonts-wqy-microhei
  locales
  clang-14 libclang-rt-14-dev clang-format-14 lld-14
  gpsd-clients gpsd-tools gpsd rtklib proj-bin python3-nmea2
  python3-pymodbus python3-serial-asyncio python3-serial mbpoll
  chromium imagemagick fonts-noto-cjk
)

# One dpkg query for all of them (one per package takes seconds); unknown names count as missing.
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
              awk '$2 == "install" && $3 == "ok" && $4 == "installed" {printf "%s ", $1}' || true)"
missing=()
for p in "${PACKAGES[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "[install-deps] installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! $SUDO apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"; then
    $SUDO apt-get update -o DPkg::Lock::Timeout=600
    $SUDO apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"
  fi
fi

# npm packages into project-local folders, pinned by their lock files. Node and npm come with
# the machine image (Debian's nodejs is older and not needed).
# npm ci records what it installed in node_modules/.package-lock.json; a newer lock file means
# the pinned versions changed since.
npm_install() {  # FOLDER WHAT PACKAGE...
  local dir="$(dirname "$0")/../$1" what="$2" missing=0
  shift 2
  for p in "$@"; do [ -d "$dir/node_modules/$p" ] || missing=1; done
  if [ $missing = 1 ] ||
     [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    if ! command -v npm >/dev/null 2>&1; then
      echo "[install-deps] npm is missing: $what cannot be installed" >&2
      exit 1
    fi
    echo "[install-deps] installing $what"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}
# An independent MCAP implementation for the recording tests.
npm_install tests/recording/mcap-check "the MCAP check's npm packages" @mcap/core @mcap/nodejs
# The map library that the program's map page carries.
npm_install resources/map "the map page's library" leaflet
# The browser driver of the map page test.
npm_install tests/views/map-page "the map page test's browser driver" puppeteer-core
