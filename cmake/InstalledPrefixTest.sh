#!/usr/bin/env bash
# InstalledPrefixTest.sh <build folder> <road test program>
# Installs the build into a temporary prefix and checks it as a user's machine meets it: only the programs in
# bin/, nothing installed refers to the build tree (run paths, what ldd resolves), every library resolves, the
# desktop entries validate, the manual pages read, the programs answer their command lines before anything
# starts, a data root set up by a removed installation keeps its SPC files under a second one, a changed driver
# installed is the one the next start runs, an installation into ~/.local leaves the default data root beside it
# to the user, and the road test passes against the installed Lumo32 on a fresh data root.
set -euo pipefail
build=$(realpath "$1")
road=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/lumo-prefix-XXXXXX")
second=$(mktemp -d "${TMPDIR:-/tmp}/lumo-prefix-XXXXXX")
home=$(mktemp -d "${TMPDIR:-/tmp}/lumo-home-XXXXXX")
user=$(mktemp -d "${TMPDIR:-/tmp}/lumo-user-XXXXXX")
trap 'rm -rf "$prefix" "$second" "$home" "$home".script "$home".log "$home".out "$home".report "$user"' EXIT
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
# The libraries' folder holds libraries only: what the programs read as data lies in share/.
if found=$(find "$prefix/lib" -type f ! -name '*.so' ! -name '*.so.*' | grep .); then
  fail "data files among the libraries: $found"
fi
# The shipped data of every part: each is made by a step of its own, and none may remove another's.
for file in default.stp default.s\$\$ Default0.r\$\$ sim/units.ini rexid/basis.s\$\$; do
  [ -f "$prefix/share/lumo-suite/$file" ] || fail "share/lumo-suite/$file is not installed"
done

for entry in "$prefix"/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "$entry does not validate"
done

# The README the manual pages send the reader to.
readme="$prefix/share/doc/lumo/README.md"
[ -f "$readme" ] || fail "the README the manual pages name is not installed"
grep -q "share/doc/lumo/README.md" <(zcat "$prefix/share/man/man1/Lumo32.1.gz") ||
  fail "Lumo32(1) does not say where the README is"

for program in Lumo32 vrnsetup vrnloadr; do
  page="$prefix/share/man/man1/$program.1.gz"
  [ -f "$page" ] || { fail "no manual page for $program"; continue; }
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null || true)
  [ -z "$warnings" ] || fail "$page: $warnings"
done

# --help and --version are answered, an unknown option refused, before anything starts: no window, nothing
# written in the data root or the working folder.
mkdir "$user/root" "$user/here"
for program in Lumo32 vrnsetup vrnloadr; do
  for option in --help --version --bogus; do
    case $option in
      --help) want=0 said="Usage: $program" ;;
      --version) want=0 said="$program 1." ;;
      *) want=2 said="$program: unknown option '--bogus'" ;;
    esac
    rc=0
    said_now=$(cd "$user/here" && LUMO_HOME="$user/root" QT_QPA_PLATFORM=offscreen \
               timeout 20 "$prefix/bin/$program" "$option" 2>&1) || rc=$?
    [ "$rc" -eq "$want" ] || fail "$program $option ended with $rc, not $want: $said_now"
    case $said_now in *"$said"*) ;; *) fail "$program $option did not say \"$said\": $said_now" ;; esac
  done
done
if found=$(find "$user/root" "$user/here" -mindepth 1 | grep .); then fail "the options wrote files: $found"; fi
rm -rf "$user/root" "$user/here"

# The installed program started on a data root, walked by its script (the test build carries the runner): the
# trace dialog asks for the SPC library's object, whose absence would be a message nobody expected (code 3).
start() {
  printf 'timeout 60\nanswer "Trace Display" "Close Dialog"\nmenu File "Save Trace..."\nexpect-answered\nmenu File Exit\n' \
    > "$home.script"
  LUMO_HOME="$home" QT_QPA_PLATFORM=offscreen LUMO_USER_SCRIPT="$home.script" LUMO_USER_SCRIPT_LOG="$home.log" \
    "$1/bin/Lumo32" > "$home.out" 2>&1
}
# The first installation sets the data root up and registers its SPC library; removed, a second one takes
# the data root over and registers its own, so the spectrum views open without "could not be accessed".
start "$prefix" || fail "the first installation's Lumo32 did not start and end: $(cat "$home.log" "$home.out")"
grep -rqF "$prefix/" "$home/registry" || fail "the SPC library was not registered from $prefix"
cmake --install "$build" --prefix "$second" > "$second/install.log" || { cat "$second/install.log"; exit 1; }
rm -rf "$prefix"
start "$second" || fail "the second installation's Lumo32 did not start and end: $(cat "$home.log" "$home.out")"
grep -rqF "$second/" "$home/registry" || fail "the SPC library was not registered again from $second"

# An update reaches the driver the program runs: with a newer driver installed (its version resource says
# so), the next start's driver copies in the data root follow it, the running program maps the new file (not
# the first installation's), and Help > About names the new driver's version.
installed=$(find "$second" -name libVRN32.so -type f | head -n 1)
built=$(grep -a -o 'LumoFileVersion=[0-9,]*' "$installed" | head -n 1 | cut -d= -f2)
[ -n "$built" ] || fail "the installed libVRN32.so carries no version"
newer=$(printf '%s' "$built" | tr '0-9' '9')
perl -0777 -pi -e "s/LumoFileVersion=\Q$built\E/LumoFileVersion=$newer/" "$installed"
printf '%s\n' 'timeout 60' 'answer "About Lumo32" OK' 'menu Help "About Lumo32..."' 'menu Acquire "Scan Single"' \
  'wait-status "Sample Complete"' "report $home.report" 'sleep 15000' 'menu File Exit' > "$home.script"
LUMO_HOME="$home" QT_QPA_PLATFORM=offscreen LUMO_USER_SCRIPT="$home.script" LUMO_USER_SCRIPT_LOG="$home.log" \
  "$second/bin/Lumo32" > "$home.out" 2>&1 &
pid=$!
for _ in $(seq 1200); do [ -s "$home.report" ] || ! kill -0 "$pid" 2> /dev/null && break; sleep 0.1; done
mapped=$(awk '$6 ~ /\/libVRN32\.so/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' "/proc/$pid/maps" 2> /dev/null |
         sort -u)
wait "$pid" || fail "Lumo32 did not start and end on the changed driver: $(cat "$home.log" "$home.out")"
case $mapped in
  "") fail "the running Lumo32 mapped no libVRN32.so" ;;
  *$'\n'* | *"(deleted)"*) fail "the running Lumo32 mapped another driver file: $mapped" ;;
  "$home"/*) cmp -s "$mapped" "$installed" || fail "the running Lumo32 mapped $mapped, not the installed driver" ;;
  *) fail "the running Lumo32 mapped $mapped, not a copy in the data root" ;;
esac
grep -qF "Device 0: libVRN32.so Version: $(printf '%s' "$newer" | tr , .)" "$home.log" ||
  fail "About does not name the new driver's version $newer: $(grep About "$home.log")"
rm -f "$home.script" "$home.log" "$home.out" "$home.report"

# The README's installation into ~/.local, beside the default data root ~/.local/share/lumo: the first start
# sets the data root up from the installed files; a setup saved there and a unit description the user changed
# survive a second installation into the same prefix, which writes nothing into the data root.
local="$user/.local"
data="$local/share/lumo"
as_user() {
  env -u LUMO_HOME HOME="$user" QT_QPA_PLATFORM=offscreen LUMO_USER_SCRIPT="$user/script" \
    LUMO_USER_SCRIPT_LOG="$user/log" "$local/bin/Lumo32" > "$user/out" 2>&1
}
snapshot() { (cd "$data" && find . -type f -exec sha256sum {} + | sort -k 2); }
cmake --install "$build" --prefix "$local" > "$user/install.log" || { cat "$user/install.log"; exit 1; }
printf '%s\n' 'timeout 60' 'answer "Sample Averaging" OK "Samples to average"=4' 'menu Setup "Sample Averaging..."' \
  "answer-file \"Save Device0 Setup File\" $data/default.stp" 'answer "Save Device0 Setup File" Yes' \
  'menu Setup "Save Setup..."' 'expect-answered' \
  'menu File Exit' > "$user/script"
if as_user; then
  printf '; the lab keeps its own notes here\r\n' >> "$data/sim/units.ini"
  before=$(snapshot)
  cmake --install "$build" --prefix "$local" > "$user/install.log" || { cat "$user/install.log"; exit 1; }
  [ "$(snapshot)" = "$before" ] || fail "the second installation changed the data root:"$'\n'"$(diff <(echo "$before") <(snapshot))"
  printf '%s\n' 'timeout 60' 'menu File Exit' > "$user/script"
  as_user || fail "the reinstalled Lumo32 did not start and end: $(cat "$user/log" "$user/out")"
else
  fail "Lumo32 installed into ~/.local did not start and end on its default data root: $(cat "$user/log" "$user/out")"
fi

[ "$failed" -eq 0 ] || exit 1
LUMO32_PROGRAM="$second/bin/Lumo32" "$road" --gtest_filter='Road.*'
