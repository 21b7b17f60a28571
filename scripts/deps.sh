#!/usr/bin/env bash
# Installs the Debian packages that GUNMO builds and tests with, when missing.
# Sourced by run.sh and test.sh; usage: gunmo_install_deps PACKAGE...
gunmo_install_deps() {
  gunmo_try_install "$@" || exit 1
}

# gunmo_try_install PACKAGE...: installs those of the packages not installed
# yet; a status other than 0 (and what apt said) when they cannot be had.
gunmo_try_install() {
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
    return 1
  fi
}

# What every build needs.
GUNMO_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config nlohmann-json3-dev libboost1.81-dev libssh-dev libssl-dev
                      libtelnet-dev libsodium-dev libcli11-dev libvterm-dev libsystemd-dev)
# What the tests need on top.
GUNMO_TEST_PACKAGES=(python3 googletest libgtest-dev libgmock-dev expect telnet rsh-redone-client openssh-client
                     chromium openssl systemd strace asciinema tmux tintin++ ssh-audit testssl.sh prometheus)

# The web terminal's npm packages (xterm.js, the font, the console's
# player; Playwright and pngjs for the browser tests), as
# bbs/web/page/package-lock.json pins them, installed with the npm on the
# PATH. On a machine with no Node.js at all, Debian's nodejs and npm come
# first; a Node.js from elsewhere is never joined by Debian's npm (it would
# pull Debian's nodejs in over it). Sets gunmo_web to ON, or to OFF with one
# line on standard error that says why the web terminal is left out.
gunmo_prepare_web() {
  local why=""
  if ! command -v node >/dev/null 2>&1 && ! gunmo_try_install nodejs npm; then
    why="there is no Node.js here, and Debian's nodejs and npm could not be installed"
  fi
  hash -r
  if [ -z "$why" ] && ! command -v node >/dev/null 2>&1; then
    why="there is no node on the PATH"
  elif [ -z "$why" ] && ! command -v npm >/dev/null 2>&1; then
    why="the Node.js here ($(command -v node)) has no npm beside it"
  fi
  if [ -n "$why" ]; then
    echo "Building without the web terminal: $why (serve --web and --console will say so)." >&2
    gunmo_web=OFF
    return 0
  fi
  local page
  page="$(dirname "${BASH_SOURCE[0]}")/../bbs/web/page"
  if [ ! -f "$page/node_modules/.package-lock.json" ] \
      || [ "$page/package-lock.json" -nt "$page/node_modules/.package-lock.json" ]; then
    (cd "$page" && npm ci --no-audit --no-fund)
  fi
  gunmo_web=ON
}
