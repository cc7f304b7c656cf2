#!/usr/bin/env bash
# Builds the Debian package build/quillmoor_<version>_amd64.deb: the page, the
# program (installed under /usr), its launcher, icons, metadata and man page.
#
#   scripts/package.sh           installs what is missing and builds the page first
#   scripts/package.sh --built   the page and build/ are built already (./test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" != "--built" ]]; then
  bash scripts/install-deps.sh
  bash scripts/build-frontend.sh
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build --target quillmoor quillmoor_window packaging
if [[ ! -f ai-workspace-ui/dist/client/index.html ]]; then
  echo "warning: the page is not built; the package holds the placeholder page" >&2
fi
rm -f build/quillmoor_*.deb
(cd build && cpack -G DEB)
ls build/quillmoor_*.deb
