#!/usr/bin/env bash
# Builds gunmo-bbs and runs the BBS on its default directory bbs-data/,
# which is made from the shipped defaults on first run.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
gunmo_install_deps "${GUNMO_BUILD_PACKAGES[@]}"
gunmo_prepare_web
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGUNMO_TESTS=OFF \
      -DGUNMO_WEB="$gunmo_web" >/dev/null
cmake --build build/release --target gunmo-bbs
if [ ! -d bbs-data ]; then
  build/release/bbs/gunmo-bbs init bbs-data
fi
exec build/release/bbs/gunmo-bbs "$@"
