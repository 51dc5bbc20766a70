#!/usr/bin/env bash
# check-test-names.sh BUILD_DIR [CTEST]: fails when two tests of the build tree share a name
# (one of them could then not be picked by -R, and a result could not say which one it is).
set -euo pipefail
listing=$("${2:-ctest}" --test-dir "$1" -N)
names=$(sed -n 's/^ *Test *#[0-9]*: //p' <<<"$listing")
count=$(grep -c '' <<<"$names" || true)
if [ -z "$names" ]; then
  echo "ctest -N listed no tests in $1" >&2
  exit 1
fi
twice=$(sort <<<"$names" | uniq -d)
if [ -n "$twice" ]; then
  echo "tests registered more than once:" >&2
  sed 's/^/  /' <<<"$twice" >&2
  exit 1
fi
echo "$count test names, each once"
