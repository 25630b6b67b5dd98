#!/usr/bin/env bash
# Builds the installers from what tools/make-bundle.sh put in dist/ and from the
# native build's command-line tools:
#   dist/oru-plugins_<version>_amd64.deb    Debian package: bundles in /usr/lib/vst3
#                                           (and /usr/lib/lv2), tools in /usr/bin
#   dist/OruPlugins-<version>-setup.exe     Windows installer (NSIS, tools/installer/)
# Every *.vst3 and *.lv2 folder in dist/ is a product; every oru-* program the
# native build makes outside its tools/, tests/ and bench/ folders (those are
# ours, not the users') is a command-line tool. The version is the CMake project version.
# tools/make-packages.sh [NATIVE_BUILD] (default: build); work files in build-packages/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
native=${1:-build}
work=build-packages
vendor=Pemberlix
package=oru-plugins

fail() { echo "make-packages: $*" >&2; exit 1; }
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$native/CMakeCache.txt"; }

[ -f "$native/CMakeCache.txt" ] || fail "no native build in $native"
version=$(cache_value CMAKE_PROJECT_VERSION)
# The build may override the vendor's addresses; otherwise the identity's own.
identity_default() { sed -n "s/^#define $1 \"\(.*\)\"$/\1/p" plugin/PluginIdentity.h | head -1; }
email=$(cache_value ORU_VENDOR_EMAIL)
[ -n "$email" ] || email=$(identity_default ORU_VENDOR_EMAIL)
homepage=$(cache_value ORU_VENDOR_URL)
[ -n "$homepage" ] || homepage=$(identity_default ORU_VENDOR_URL)
[ -n "$version" ] || fail "no project version in $native/CMakeCache.txt"
[ -n "$email" ] && [ -n "$homepage" ] || fail "no vendor e-mail or web address"

mapfile -t vst3 < <(find dist -mindepth 1 -maxdepth 1 -type d -name '*.vst3' | sort)
mapfile -t lv2 < <(find dist -mindepth 1 -maxdepth 1 -type d -name '*.lv2' | sort)
mapfile -t tools < <(find "$native" -type f -perm -u+x -name 'oru-*' \
                       -not -path "$native/tools/*" -not -path "$native/tests/*" -not -path "$native/bench/*" \
                       -not -path '*/CMakeFiles/*' | sort)
[ ${#vst3[@]} -gt 0 ] || fail "no bundles in dist/ (run tools/make-bundle.sh first)"

# Reproducible archives: every file dated from the last commit.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
rm -rf "$work"
mkdir -p "$work"

is_elf() { [ "$(head -c4 "$1" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; }
# As dh_strip does it: debug information and symbol tables stay out of packages.
strip_elf() { strip --remove-section=.comment --remove-section=.note --strip-unneeded "$1"; }

# ---- Debian package --------------------------------------------------------
deb=$work/deb
stage=$deb/debian/$package
mkdir -p "$stage/DEBIAN" "$stage/usr/bin" "$stage/usr/share/man/man1" "$stage/usr/share/doc/$package"

products=()
for b in "${vst3[@]}"; do
  name=$(basename "$b")
  products+=("${name%.vst3}")
  mkdir -p "$stage/usr/lib/vst3"
  cp -r "$b" "$stage/usr/lib/vst3/"
  # Windows modules are of no use to a Linux host.
  find "$stage/usr/lib/vst3/$name/Contents" -mindepth 1 -maxdepth 1 -type d -name '*-win' -exec rm -rf {} +
done
for b in "${lv2[@]}"; do
  mkdir -p "$stage/usr/lib/lv2"
  cp -r "$b" "$stage/usr/lib/lv2/"
done

tool_names=()
for t in "${tools[@]}"; do
  name=$(basename "$t")
  case " ${tool_names[*]} " in *" $name "*) continue ;; esac
  tool_names+=("$name")
  install -m 0755 "$t" "$stage/usr/bin/$name"
  # The manual page's one-line summary is the first sentence after the usage lines.
  summary=$("$t" --help | awk 'NF == 0 { if (text != "") done = 1; blank = 1; next }
                               blank && !done { text = text (text == "" ? "" : " ") $0 }
                               END { print text }' | sed 's/\. .*//; s/\.$//')
  summary="$(printf '%s' "${summary:0:1}" | tr '[:upper:]' '[:lower:]')${summary:1}"
  help2man --no-info --no-discard-stderr --version-string="$version" --name="$summary" \
           --output="$work/$name.1" "$t"
  gzip -9n <"$work/$name.1" >"$stage/usr/share/man/man1/$name.1.gz"
done

# Binaries stripped, shared objects not executable, everything else plain.
find "$stage/usr" -type d -exec chmod 0755 {} +
find "$stage/usr" -type f -not -path "$stage/usr/bin/*" -exec chmod 0644 {} +
elves=()
while IFS= read -r f; do
  if is_elf "$f"; then strip_elf "$f"; elves+=("$f"); fi
done < <(find "$stage/usr" -type f | sort)

doc=$stage/usr/share/doc/$package
gzip -9n <README.md >"$doc/README.md.gz"
changed=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
printf '%s (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s <%s>  %s\n' \
  "$package" "$version" "$version" "$vendor" "$email" "$changed" | gzip -9n >"$doc/changelog.gz"
cat >"$doc/copyright" <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: $package
Upstream-Contact: $vendor <$email>
Source: $homepage

Files: *
Copyright: $(date -u -d "@$SOURCE_DATE_EPOCH" +%Y) $vendor
License: proprietary
 All rights reserved. Distributed by $vendor under the terms of its licence
 agreement; see $homepage.
EOF
chmod 0644 "$doc"/*
# The modules hold the editor's pictures as raw bytes, where lintian's spelling
# check may read a chance run of letters as a misspelt word (a picture once held
# "THiE"). Scoped to that tag on the modules: the tools' texts are still checked.
mkdir -p "$stage/usr/share/lintian/overrides"
cat >"$stage/usr/share/lintian/overrides/$package" <<EOF
# Editor pictures compiled into the plug-in modules are image bytes, not text.
$package: spelling-error-in-binary * [usr/lib/*.so]
EOF
chmod 0644 "$stage/usr/share/lintian/overrides/$package"

# Dependencies from the binaries' own needs.
cat >"$deb/debian/control" <<EOF
Source: $package

Package: $package
Architecture: amd64
EOF
depends=$(cd "$deb" && dpkg-shlibdeps -O "${elves[@]/#$deb\//-e}" 2>"$root/$work/shlibdeps.log" |
          sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { cat "$work/shlibdeps.log" >&2; fail "dpkg-shlibdeps found no dependencies"; }

list() {  # list WORD...: "a", "a and b", "a, b and c"
  local n=$# out="" i=0
  for w in "$@"; do
    i=$((i + 1))
    if [ $i -eq 1 ]; then out=$w; elif [ $i -eq $n ]; then out="$out and $w"; else out="$out, $w"; fi
  done
  printf '%s' "$out"
}
size=$(du -k -s --apparent-size "$stage/usr" | cut -f1)
{
  echo "Package: $package"
  echo "Version: $version"
  echo "Architecture: amd64"
  echo "Maintainer: $vendor <$email>"
  echo "Installed-Size: $size"
  echo "Depends: $depends"
  echo "Section: sound"
  echo "Priority: optional"
  echo "Homepage: $homepage"
  echo "Description: $vendor audio plug-ins and command-line tools"
  plural() { if [ "$1" -gt 1 ]; then echo s; fi; }
  echo " VST3 plug-in$(plural ${#products[@]}) by $vendor: $(list "${products[@]}"), in /usr/lib/vst3"
  echo " where Linux hosts look for VST3 plug-ins."
  if [ ${#lv2[@]} -gt 0 ]; then
    echo " ."
    echo " LV2 plug-in$(plural ${#lv2[@]}): $(list "${lv2[@]##*/}"), in /usr/lib/lv2."
  fi
  if [ ${#tool_names[@]} -gt 0 ]; then
    echo " ."
    echo " Command-line tool$(plural ${#tool_names[@]}): $(list "${tool_names[@]}"), to run audio files"
    echo " through the plug-ins as a host does."
  fi
} >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f | sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
debfile=dist/${package}_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$debfile" >/dev/null
echo "make-packages: $debfile"

# ---- Windows installer -----------------------------------------------------
# x64: what goes into the 64-bit Common Files\VST3 (both Windows modules);
# x86: what goes where 32-bit hosts look (the 32-bit module only).
win=$work/win
mkdir -p "$win/x64" "$win/x86"
{
  echo "; Generated by tools/make-packages.sh: the products in dist/."
  echo "!macro OruProducts MACRO"
  for p in "${products[@]}"; do
    echo "  !insertmacro \${MACRO} \"$p\""
    cp -r "dist/$p.vst3" "$win/x64/"
    find "$win/x64/$p.vst3/Contents" -mindepth 1 -maxdepth 1 -type d \( -name '*-linux' -o -name MacOS \) \
         -exec rm -rf {} +
    cp -r "$win/x64/$p.vst3" "$win/x86/"
    find "$win/x86/$p.vst3/Contents" -mindepth 1 -maxdepth 1 -type d -name '*-win' -not -name x86-win \
         -exec rm -rf {} +
    [ -f "$win/x86/$p.vst3/Contents/x86-win/$p.vst3" ] || fail "dist/$p.vst3 has no 32-bit Windows module"
  done
  echo "!macroend"
} >"$win/products.nsh"
find "$win" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +  # NSIS keeps the files' dates
exe=dist/OruPlugins-$version-setup.exe
IFS=. read -r major minor patch _ <<<"$version"
makensis -V2 -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DVERSION_MAJOR=$major" "-DVERSION_MINOR=$minor" "-DVERSION_PATCH=${patch:-0}" \
  "-DVENDOR=$vendor" "-DHOMEPAGE=$homepage" "-DSTAGE=$root/$win" "-DOUTFILE=$root/$exe" \
  tools/installer/OruPlugins.nsi
echo "make-packages: $exe"
