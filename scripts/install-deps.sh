#!/usr/bin/env bash
# Installs every Debian and npm package that building, running and testing Kestrova needs.
# Idempotent: packages already present are left alone; apt-get update runs once, only when needed.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(
  # build
  build-essential cmake pkg-config ninja-build
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libcurl4-openssl-dev libssl-dev libzip-dev libbrotli-dev nlohmann-json3-dev
  libsodium-dev libsecret-1-dev
  # package (dpkg-shlibdeps reads the .deb's dependencies from the linked libraries)
  dpkg-dev
  # tests
  libgtest-dev libgmock-dev googletest libcpp-httplib-dev libx11-dev libxtst-dev zlib1g-dev
  xvfb xauth webkit2gtk-driver dbus dbus-x11 gnome-keyring minisign git
  binutils-mingw-w64-x86-64
  # fuzzing: clang 16 with libc++ 16 (has <expected>) and the libFuzzer runtime
  clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev
  # benchmarks (extraction is compared with unzip, downloads with curl; the start-up floor, MiniBrowser,
  # comes with libwebkit2gtk-4.1-0)
  unzip curl
  # page build
  nodejs npm
)

missing=()
for p in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # node and npm may come from outside Debian on a developer machine; accept them if present.
    if [[ "$p" == nodejs ]] && command -v node >/dev/null; then continue; fi
    if [[ "$p" == npm ]] && command -v npm >/dev/null; then continue; fi
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "[install-deps] installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Page dependencies, pinned by the committed package-lock.json.
if [[ ! -d ui/node_modules ]] || [[ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]]; then
  echo "[install-deps] installing page packages"
  (cd ui && npm ci --no-audit --no-fund --loglevel=error)
fi
