#!/usr/bin/env bash
# Installs the Debian packages that GUNMO builds and tests with, when missing.
# Sourced by run.sh and test.sh; usage: gunmo_install_deps PACKAGE...
gunmo_install_deps() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
      || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  elif command -v sudo >/dev/null 2>&1; then
    sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "Missing packages. Install them with:" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# What every build needs.
GUNMO_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config nlohmann-json3-dev libboost1.81-dev libssh-dev libssl-dev
                      libtelnet-dev libsodium-dev libcli11-dev libvterm-dev libsystemd-dev)
# What the tests need on top.
GUNMO_TEST_PACKAGES=(python3 googletest libgtest-dev libgmock-dev expect telnet rsh-redone-client openssh-client
                     chromium openssl systemd strace asciinema tmux tintin++ ssh-audit testssl.sh prometheus)

# The web terminal's npm packages (xterm.js, the font; Playwright and pngjs
# for its browser test), as bbs/web/page/package-lock.json pins them, with
# the npm on the PATH (Node.js's own; not Debian's npm package).
gunmo_install_web_packages() {
  local page
  page="$(dirname "${BASH_SOURCE[0]}")/../bbs/web/page"
  if [ ! -f "$page/node_modules/.package-lock.json" ] \
      || [ "$page/package-lock.json" -nt "$page/node_modules/.package-lock.json" ]; then
    (cd "$page" && npm ci --no-audit --no-fund)
  fi
}
