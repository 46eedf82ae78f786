#!/usr/bin/env bash
# Installs what is needed, builds Halvoren, installs it into a home directory
# (./hvhome, or $HVHOME) and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHV_BENCH=OFF >/dev/null
cmake --build build --target hvselfcheck
HVHOME="${HVHOME:-$PWD/hvhome}"
export HVHOME
cmake --install build --prefix "$HVHOME" >/dev/null
echo "Installed into $HVHOME"
LD_LIBRARY_PATH="$HVHOME/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$HVHOME/bin/hvselfcheck"
