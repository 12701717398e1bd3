#!/usr/bin/env bash
# InstalledPrefixTest.sh <build folder> <road test program>
# Installs the build into a temporary prefix and checks it as a user's machine meets it: only the programs in
# bin/, nothing installed refers to the build tree (run paths, what ldd resolves), every library resolves, the
# desktop entries validate, and the road test passes against the installed Lumo32 on a fresh data root.
set -euo pipefail
build=$(realpath "$1")
road=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/lumo-prefix-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --install "$build" --prefix "$prefix" > "$prefix/install.log" || { cat "$prefix/install.log"; exit 1; }

for program in Lumo32 vrnsetup vrnloadr; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
# Tests, fuzz targets and benchmarks stay in the build tree.
if found=$(find "$prefix" -type f \( -name '*_tests' -o -name 'fuzz_*' -o -name 'bench_*' \) | grep .); then
  fail "test programs installed: $found"
fi

elves=0
while IFS= read -r -d '' file; do
  readelf -h "$file" > /dev/null 2>&1 || continue
  elves=$((elves + 1))
  paths=$(readelf -d "$file" | grep -E 'R(UN)?PATH' || true)
  case "$paths" in *"$build"*) fail "$file: run path into the build tree: $paths" ;; esac
  resolved=$(env -u LD_LIBRARY_PATH ldd "$file" 2>&1 || true)
  case "$resolved" in *"$build"*) fail "$file: resolves from the build tree:"$'\n'"$resolved" ;; esac
  case "$resolved" in *"not found"*) fail "$file: unresolved libraries:"$'\n'"$resolved" ;; esac
done < <(find "$prefix" -type f -print0)
[ "$elves" -ge 10 ] || fail "only $elves programs and libraries installed"

for entry in "$prefix"/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "$entry does not validate"
done

[ "$failed" -eq 0 ] || exit 1
LUMO32_PROGRAM="$prefix/bin/Lumo32" "$road" --gtest_filter='Road.*'
