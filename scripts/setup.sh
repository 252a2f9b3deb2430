#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and
# those named as arguments (scripts/package.sh adds its own; "web" names the
# web build's).
# As root it runs apt-get; otherwise it prints the apt-get line to run.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libsdl2-dev libpng-dev libgif-dev libfreetype-dev libcli11-dev libchafa-dev libglib2.0-dev zlib1g-dev
  libgtest-dev xfonts-base
  libx11-dev libxext-dev
  clang libclang-rt-14-dev
  xvfb xauth tmux
  xterm kitty konsole xdotool libgl1 libgl1-mesa-dri fonts-dejavu-core
  scdoc groff-base
  nettle-dev openssh-server openssh-client
  libtelnet-dev openbsd-inetd telnet systemd
  dpkg-dev file lintian
  binkd crashmail
  libncurses-dev ncurses-term mlterm xfce4-terminal putty
)
# `scripts/setup.sh web`: also what the web build and its browser tests need
# (optional; scripts/web.sh, scripts/web-test.sh).
for arg in "$@"; do
  if [ "$arg" = web ]; then
    packages+=(emscripten node-acorn chromium nodejs)
  else
    packages+=("$arg")
  fi
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The SSH test's sshd, run as root, wants the privilege separation folder
# that its service would make; a container or CI runner runs no service.
sshd_folder() {
  if [ "$(id -u)" -eq 0 ] && [ -x /usr/sbin/sshd ] && [ ! -d /run/sshd ]; then
    mkdir -p -m 0755 /run/sshd
  fi
}
trap sshd_folder EXIT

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
