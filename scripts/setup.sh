#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and
# those named as arguments (scripts/package.sh adds its own).
# As root it runs apt-get; otherwise it prints the apt-get line to run.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libsdl2-dev libpng-dev libfreetype-dev libcli11-dev libchafa-dev libglib2.0-dev zlib1g-dev
  libgtest-dev xfonts-base
  clang libclang-rt-14-dev
  xvfb xauth tmux
  scdoc groff-base
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "setup: these packages are missing; install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
