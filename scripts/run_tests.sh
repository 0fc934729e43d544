#!/usr/bin/env bash
# Builds the release preset and runs the test executable; arguments go to the executable.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/install_dependencies.sh build
cmake --preset default >/dev/null
cmake --build --preset default
exec build/default/quillmere_scenery_bake/tests/quillmere_scenery_bake_tests "$@"
