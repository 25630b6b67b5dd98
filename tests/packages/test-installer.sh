#!/usr/bin/env bash
# Runs the Windows installer from tools/make-packages.sh silently under Wine in
# fresh private prefixes, a 64-bit and a 32-bit Windows: checks the bundles in
# Common Files\VST3 against dist/, the Add/Remove Programs entry, that the
# installed modules load from their place through oru_host (the test builds'
# oru_load_installed), the refusal to replace a newer version, product
# selection, then uninstalls silently and checks everything is gone.
# tests/packages/test-installer.sh [NATIVE_BUILD WIN32_BUILD WIN64_BUILD]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
native=${1:-build}
win32=${2:-build-win32}
win64=${3:-build-win64}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
exe=$root/dist/OruPlugins-$version-setup.exe
work=$root/build-packages/test-installer
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\OruPlugins'
failures=0
fail() { echo "test-installer: FAIL ($arch): $*" >&2; failures=$((failures + 1)); }
[ -f "$exe" ] || { echo "test-installer: no $exe (run tools/make-packages.sh)" >&2; exit 1; }
loader_x86=$root/$win32/tests/packages/oru_load_installed.exe
loader_x64=$root/$win64/tests/packages/oru_load_installed.exe
[ -f "$loader_x86" ] && [ -f "$loader_x64" ] || { echo "test-installer: build oru_load_installed first" >&2; exit 1; }
mapfile -t products < <(find dist -mindepth 1 -maxdepth 1 -type d -name '*.vst3' -printf '%f\n' | sed 's/\.vst3$//' | sort)

win() { bash tools/wine-run.sh "$arch" "$prefix" "$@"; }
# The program's exit code, once every process it started in the prefix is done
# (an uninstaller runs on from a copy of itself).
win_wait() {
  local rc=0
  win "$@" || rc=$?
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -w 2>/dev/null || WINEPREFIX=$prefix wineserver -w
  return $rc
}
unix_path() { local p=${1//\\//}; echo "$prefix/drive_c/${p#C:/}"; }
# The uninstall entry as read_entry last found it (one Wine start for all values).
read_entry() { win reg query "$key" 2>/dev/null | tr -d '\r' >"$work/entry" || true; }
reg_value() {  # reg_value NAME: the entry's value, empty when there is none
  awk -v n="$1" '$1 == n { sub(/^ *[^ ]+ +REG_[A-Z_]+ +/, ""); print }' "$work/entry"
}
# The files of a bundle folder as "path size" lines, Linux modules left out;
# with EXCLUDE also the named Contents sub-folder.
listing() {  # listing DIR [EXCLUDE]
  (cd "$1" && find . -type f -not -path './Contents/*-linux/*' ${2:+-not -path "./Contents/$2/*"} -printf '%p %s\n' | sort)
}

check_installed() {  # check_installed: bundles, entry and modules after a full install
  local cf64 cf32 p
  if [ "$arch" = win64 ]; then
    cf64="$prefix/drive_c/Program Files/Common Files/VST3"
    cf32="$prefix/drive_c/Program Files (x86)/Common Files/VST3"
  else
    cf64=""
    cf32="$prefix/drive_c/Program Files/Common Files/VST3"
    [ ! -e "$prefix/drive_c/Program Files (x86)" ] || fail "a Program Files (x86) on 32-bit Windows"
  fi
  for p in "${products[@]}"; do
    if [ -n "$cf64" ]; then
      [ "$(listing "dist/$p.vst3")" = "$(listing "$cf64/$p.vst3" 2>/dev/null)" ] ||
        fail "$p.vst3 in the 64-bit Common Files differs from dist/"
      cmp -s "dist/$p.vst3/Contents/x86_64-win/$p.vst3" "$cf64/$p.vst3/Contents/x86_64-win/$p.vst3" ||
        fail "64-bit $p module differs from dist/"
      win "$loader_x64" "C:\\Program Files\\Common Files\\VST3\\$p.vst3\\Contents\\x86_64-win\\$p.vst3" "$p" \
        >>"$work/load.log" 2>&1 || fail "64-bit $p does not load from the 64-bit Common Files"
    fi
    [ "$(listing "dist/$p.vst3" x86_64-win)" = "$(listing "$cf32/$p.vst3" 2>/dev/null)" ] ||
      fail "$p.vst3 in the 32-bit Common Files differs from dist/ without its 64-bit module"
    cmp -s "dist/$p.vst3/Contents/x86-win/$p.vst3" "$cf32/$p.vst3/Contents/x86-win/$p.vst3" ||
      fail "32-bit $p module differs from dist/"
    local where='C:\Program Files\Common Files\VST3'
    [ "$arch" = win64 ] && where='C:\Program Files (x86)\Common Files\VST3'
    win "$loader_x86" "$where\\$p.vst3\\Contents\\x86-win\\$p.vst3" "$p" >>"$work/load.log" 2>&1 ||
      fail "32-bit $p does not load from $where"
  done
  read_entry
  [ "$(reg_value DisplayVersion)" = "$version" ] || fail "DisplayVersion '$(reg_value DisplayVersion)'"
  [ -n "$(reg_value DisplayName)" ] && [ -n "$(reg_value Publisher)" ] || fail "no DisplayName or Publisher"
  local uninstall quiet
  uninstall=$(reg_value UninstallString)
  quiet=$(reg_value QuietUninstallString)
  [ "$quiet" = "$uninstall /S" ] || fail "QuietUninstallString '$quiet'"
  uninstall=${uninstall//\"/}
  [ -f "$(unix_path "$uninstall")" ] || fail "no uninstaller at $uninstall"
}

check_removed() {
  local p d
  for p in "${products[@]}"; do
    for d in "$prefix/drive_c/Program Files/Common Files/VST3" "$prefix/drive_c/Program Files (x86)/Common Files/VST3"; do
      [ ! -e "$d/$p.vst3" ] || fail "$d/$p.vst3 left after uninstall"
    done
  done
  win reg query "$key" >/dev/null 2>&1 && fail "uninstall entry left after uninstall"
  [ -z "$(find "$prefix/drive_c" -ipath '*/Pemberlix*' -print -quit)" ] || fail "install folder left after uninstall"
}

rm -rf "$work"
mkdir -p "$work"
for arch in win64 win32; do
  prefix=$work/$arch
  if [ "$arch" = win64 ]; then
    win_wait "$exe" /S || fail "silent install exited with $?"
    check_installed
    # A newer version installed: the silent installer refuses (code 2) and leaves it be.
    win reg add "$key" /v DisplayVersion /d 99.0.0 /f >/dev/null
    marker="$prefix/drive_c/Program Files/Common Files/VST3/${products[0]}.vst3/kept"
    touch "$marker"
    rc=0
    win_wait "$exe" /S || rc=$?
    [ "$rc" = 2 ] || fail "over a newer version the installer exited with $rc, not 2"
    read_entry
    [ -f "$marker" ] && [ "$(reg_value DisplayVersion)" = 99.0.0 ] || fail "a newer version was replaced"
    # An older one is replaced, bundle folders whole.
    win reg add "$key" /v DisplayVersion /d 0.9.0 /f >/dev/null
    win_wait "$exe" /S || fail "over an older version the installer exited with $?"
    [ ! -e "$marker" ] || fail "a file of the older bundle stayed"
    check_installed
  else
    # Products are components: none named, none installed; then all by name.
    win_wait "$exe" /S /PRODUCTS=NoSuchProduct || fail "install of no product exited with $?"
    [ -z "$(find "$prefix/drive_c/Program Files/Common Files/VST3" -mindepth 1 -print -quit 2>/dev/null)" ] ||
      fail "products installed though none was chosen"
    all=$(IFS=,; echo "${products[*]}")
    win_wait "$exe" /S "/PRODUCTS=$all" || fail "install of $all exited with $?"
    check_installed
  fi

  uninstall=$(reg_value UninstallString)
  uninstall=${uninstall//\"/}
  win_wait "$uninstall" /S || fail "silent uninstall exited with $?"
  check_removed
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
done

if [ "$failures" -gt 0 ]; then
  echo "test-installer: $failures failure(s); see $work" >&2
  exit 1
fi
rm -rf "$work"
echo "test-installer: $(basename "$exe") installs, loads and uninstalls on 64-bit and 32-bit Windows"
