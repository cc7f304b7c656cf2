#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Idempotent: asks apt only for what is missing, and refreshes the package
# lists only when something has to be installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format
  clang libclang-rt-14-dev
  libboost-json1.81-dev
  libtomlplusplus-dev
  libcurl4-openssl-dev
  libsodium-dev
  libicu-dev
  libpcre2-dev
  libzip-dev
  libgumbo-dev
  libxml2-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libsecret-1-dev gnome-keyring
  libcli11-dev
  python3-pil desktop-file-utils appstream curl
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev
  media-types
  unzip
  syncthing
  xvfb openbox
  chromium fonts-noto-cjk fonts-noto-color-emoji
)

# Node.js for the front-end build: the machine's own when present (Debian's
# packages only as a fallback, since a newer Node.js may be installed apart).
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  SUDO="sudo"
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
