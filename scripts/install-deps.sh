#!/usr/bin/env bash
# Installs the Debian packages that building and testing Velmar needs.
# Idempotent: runs apt-get (and apt-get update) only when something is missing.
# With --bench it adds what only the benchmark scripts use (valgrind).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgmp-dev libpcre2-dev
  googletest libgtest-dev libbenchmark-dev
  nlohmann-json3-dev libssl-dev libcrypt-dev
  qt6-base-dev qt6-qpa-plugins qt6-svg-dev qt6-image-formats-plugins libjpeg-dev
  python3 python3-cbor2 tzdata
  cmark-gfm
  clang libclang-rt-dev
  libcpp-httplib-dev libsqlite3-dev libzip-dev
  iproute2
  dbus-daemon
  xvfb xauth pngcheck poppler-utils qpdf unzip
  librsvg2-bin libxml2-utils imagemagick
  fonts-noto-core fonts-noto-color-emoji
  postgresql-client-15 postgresql-15 libpq-dev
  libreoffice-writer-nogui libreoffice-calc-nogui pandoc python3-docx python3-openpyxl
  python3-psycopg2 python3-psycopg python3-asyncpg python3-sqlalchemy
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(valgrind)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# node-pg for the client conformance check, where Node.js is Debian's own
# (its version carries "dfsg") or absent: Debian's node-pg cannot sit beside
# another vendor's nodejs package.
node_version=$(dpkg-query -W -f='${Status} ${Version}' nodejs 2>/dev/null || true)
if ! echo "$node_version" | grep -q 'install ok installed' || echo "$node_version" | grep -q dfsg; then
  if ! dpkg-query -W -f='${Status}' node-pg 2>/dev/null | grep -q 'install ok installed'; then
    missing+=(node-pg)
  fi
fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
