#!/usr/bin/env bash
# Installs what the build needs, configures and builds, then runs the chosen job:
#   scripts/setup.sh demo   orvex going through a whole cycle inside the throwaway sandbox
#   scripts/setup.sh test   every test (CTest), then the fuzzers for a bounded time
#   scripts/setup.sh build  install and build only
#   scripts/setup.sh packages   install, then build the source package and every binary package into
#                               build/packages/ and check them all with lintian
# Run it as yourself: only apt-get and the steps that need root (the sandbox: the demo and the
# tests) run as root, through sudo; configuring and building stay yours, so build/ keeps your
# ownership. It works as root too (CI runs it so). Running it again installs nothing new.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/.." && pwd)
job=${1:-build}

case "$job" in
  demo|test|build|packages) ;;
  *) echo "usage: $0 [demo|test|build|packages]" >&2; exit 2 ;;
esac

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "$0: needs sudo (or root) to install packages and run the sandbox" >&2
    exit 1
  fi
  as_root=(sudo)
fi

mapfile -t packages < <(grep -v -e '^#' -e '^[[:space:]]*$' "$here/debian-packages.txt")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "==> installing: ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "==> all Debian packages present"
fi

cd "$top"
jobs=$(nproc)
if [ "$job" = packages ]; then
  # dpkg-buildpackage makes a build of its own (debian/rules).
  echo "==> building the Debian packages"
  "$top/packaging/build-packages.sh" "$top/build/packages"
  # One .changes lists the source package and the binaries: lintian reviews both.
  exec bash "$top/packaging/tests/check-lintian.sh" "$top/build/packages"
fi
echo "==> configuring and building (preset default)"
cmake --preset default
cmake --build --preset default -j "$jobs"

# Files that the root steps leave in build/ (CTest's logs, test outputs) go back to the user
# who owns the tree, so that a later build or test run of theirs can replace them.
give_build_back() {
  [ ${#as_root[@]} -eq 0 ] && return
  "${as_root[@]}" find "$top/${1:-build}" -user 0 -exec chown -h "$(id -u):$(id -g)" {} +
}

case "$job" in
  build) ;;
  demo)
    "${as_root[@]}" "$top/scripts/demo.sh" "$top/build"
    ;;
  test)
    echo "==> running the tests"
    # The sandbox tests need root; the others run as root as well, as in CI.
    test_status=0
    "${as_root[@]}" ctest --preset default -j "$jobs" || test_status=$?
    give_build_back
    [ "$test_status" -eq 0 ] || exit "$test_status"
    echo "==> building and running the fuzzers and the sanitized tests (preset fuzz)"
    cmake --preset fuzz
    cmake --build --preset fuzz -j "$jobs"
    # orvex's system tests run in the sandbox, against the sanitized build: as root, too.
    fuzz_status=0
    "${as_root[@]}" ctest --preset fuzz || fuzz_status=$?
    give_build_back build-fuzz
    exit "$fuzz_status"
    ;;
esac
