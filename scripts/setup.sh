#!/usr/bin/env bash
# Installs what the build needs, configures and builds, then runs the chosen job:
#   scripts/setup.sh demo   orvex going through a whole cycle inside the throwaway sandbox
#   scripts/setup.sh test   every test (CTest), then the fuzzers for a bounded time
#   scripts/setup.sh build  install and build only
#   scripts/setup.sh packages   install, then build every Debian package into build/packages/
# Works as root and through sudo; running it again installs nothing new.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/.." && pwd)
job=${1:-build}

case "$job" in
  demo|test|build|packages) ;;
  *) echo "usage: $0 [demo|test|build|packages]" >&2; exit 2 ;;
esac

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    exec sudo -E "$0" "$@"
  fi
  echo "$0: needs root (or sudo) to install packages and run the sandbox" >&2
  exit 1
fi

mapfile -t packages < <(grep -v -e '^#' -e '^[[:space:]]*$' "$here/debian-packages.txt")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "==> installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "==> all Debian packages present"
fi

cd "$top"
jobs=$(nproc)
if [ "$job" = packages ]; then
  # dpkg-buildpackage makes a build of its own (debian/rules).
  echo "==> building the Debian packages"
  exec "$top/packaging/build-packages.sh" "$top/build/packages"
fi
echo "==> configuring and building (preset default)"
cmake --preset default
cmake --build --preset default -j "$jobs"

case "$job" in
  build) ;;
  demo)
    exec "$top/scripts/demo.sh" "$top/build"
    ;;
  test)
    echo "==> running the tests"
    ctest --preset default -j "$jobs"
    echo "==> building and running the fuzzers (preset fuzz)"
    cmake --preset fuzz
    cmake --build --preset fuzz -j "$jobs"
    ctest --preset fuzz
    ;;
esac
