#!/usr/bin/env bash
# Installs the front-end's locked npm packages and builds the page into
# ai-workspace-ui/dist/client. Runs before CMake, which links the program
# folder to that build.
set -euo pipefail
cd "$(dirname "$0")/../ai-workspace-ui"

if ! command -v npm >/dev/null 2>&1; then
  echo "npm is missing: install Node.js 20 or newer (scripts/install-deps.sh does)" >&2
  exit 1
fi
npm ci --no-audit --no-fund --loglevel=error
npm run build
