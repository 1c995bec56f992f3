#!/usr/bin/env bash
# Installs the Debian packages Relvyn needs to build, run and test, when any is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3 zip unzip openssl
  lld  # build only: links the test build's large executables in seconds (the build falls back to ld without it)
  libsdl2-dev libfreetype-dev libopenexr-dev openexr libstb-dev librtmidi-dev libasound2-dev
  libcurl4-openssl-dev libblosc-dev liblz4-dev libzstd-dev zlib1g-dev libxml2-dev libxxhash-dev
  libfmt-dev libicu-dev libepoxy-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  xvfb xauth libgl1-mesa-dri mesa-utils imagemagick libxtst-dev xfonts-base xdotool x11-utils
  libxdamage1  # tests only: waits for frames drawn into the program's window (loaded at run time)
  libgtk-3-0 zenity  # the file dialogs: GTK 3 is loaded at run time, zenity is started as a child
  python3-openvdb  # tests only: the VDB format tests check their files against it
  libjpeg-turbo-progs  # tests only: djpeg, libjpeg's decoder, against which the JPEG reading is compared
  blender assimp-utils  # tests only: the OBJ tests exchange files with them; they write the FBX fixtures and open written FBX
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Test-only oracles (tools/oracles/package.json): npm packages that tests compare our own code
# against. The SpookyHash one is a Node addon compiled against the system's Node headers. Tests that
# need an oracle skip when it is missing, so a failure here is reported and does not stop the build.
oracles="$(cd "$(dirname "$0")" && pwd)/oracles"
if [ ! -e "$oracles/node_modules/spookyhash/build/Release/spookyhash.node" ]; then
  if command -v node >/dev/null && command -v npm >/dev/null && [ -e /usr/include/node/common.gypi ]; then
    echo "Installing the test oracles into $oracles"
    (cd "$oracles" && npm_config_nodedir=/usr npm install --no-audit --no-fund --no-package-lock >/dev/null) \
        || echo "warning: the test oracles could not be installed; their tests will skip"
  else
    echo "warning: node, npm or the Node headers are missing; the tests that use the oracles will skip"
  fi
fi
