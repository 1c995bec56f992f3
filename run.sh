#!/usr/bin/env bash
# Installs what is missing, builds Relvyn (release with debug info) and starts it.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRELVYN_TESTS=OFF -DRELVYN_WARNINGS_AS_ERRORS=OFF \
  >/dev/null
cmake --build build/release --target relvyn_exe
exec build/release/bin/relvyn "$@"
