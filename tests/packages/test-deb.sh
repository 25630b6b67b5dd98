#!/usr/bin/env bash
# Installs the Debian package from tools/make-packages.sh into a throw-away
# root (dpkg --root with its own database: the live system is never touched),
# checks every file's place, mode and content against dist/ and the build, the
# package's metadata and lintian's verdict, runs the installed tool on the
# installed plug-in, then removes the package and checks nothing stays.
# tests/packages/test-deb.sh [NATIVE_BUILD] (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
native=${1:-build}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
deb=dist/oru-plugins_${version}_amd64.deb
work=build-packages/test-deb
fakeroot=$work/root
failures=0
fail() { echo "test-deb: FAIL: $*" >&2; failures=$((failures + 1)); }
[ -f "$deb" ] || { echo "test-deb: no $deb (run tools/make-packages.sh)" >&2; exit 1; }

# ---- metadata ----
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = oru-plugins ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), CMake says $version"
[ "$(field Architecture)" = amd64 ] || fail "architecture $(field Architecture)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no maintainer or description"
# No maintainer scripts: installing into a private root then does all an install does.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[ "$control" = "control md5sums " ] || fail "control members: $control (maintainer scripts need a check here)"
# Every file in the archive belongs to root.
owners=$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')
[ -z "$owners" ] || fail "files not owned by root: $owners"

# ---- install into a private root ----
rm -rf "$work"
mkdir -p "$fakeroot/var/lib/dpkg/info" "$fakeroot/var/lib/dpkg/updates" "$fakeroot/var/lib/dpkg/triggers"
touch "$fakeroot/var/lib/dpkg/status"
dpk() { dpkg --root="$fakeroot" --force-not-root "$@"; }
# Its dependencies are in the live system, not in the private database.
dpk --force-depends -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
dpk --verify oru-plugins || fail "installed files differ from the package's md5sums"

# What must be there, with its mode: the bundles without their Windows
# modules, the tools, a manual page each, the documentation.
# Equal, or for programs and libraries equal once both are stripped alike.
same_content() {
  if [ "$(head -c4 "$1" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; then
    local flags=(--remove-section=.comment --remove-section=.note --strip-unneeded)
    strip "${flags[@]}" -o "$work/a.stripped" "$1" && strip "${flags[@]}" -o "$work/b.stripped" "$2" &&
      cmp -s "$work/a.stripped" "$work/b.stripped"
  else
    cmp -s "$1" "$2"
  fi
}
expected=$work/expected
: >"$expected"
while IFS= read -r f; do
  rel=${f#dist/}
  case $rel in */Contents/*-win/*) continue ;; esac
  echo "/usr/lib/vst3/$rel 644" >>"$expected"
  same_content "$f" "$fakeroot/usr/lib/vst3/$rel" || fail "/usr/lib/vst3/$rel differs from $f"
done < <(find dist -mindepth 2 -type f -path 'dist/*.vst3/*' | sort)
while IFS= read -r f; do
  echo "/usr/lib/lv2/${f#dist/} 644" >>"$expected"
  same_content "$f" "$fakeroot/usr/lib/lv2/${f#dist/}" || fail "/usr/lib/lv2/${f#dist/} differs from $f"
done < <(find dist -mindepth 2 -type f -path 'dist/*.lv2/*' | sort)
tools=()
while IFS= read -r t; do
  name=$(basename "$t")
  tools+=("$name")
  printf '/usr/bin/%s 755\n/usr/share/man/man1/%s.1.gz 644\n' "$name" "$name" >>"$expected"
  same_content "$t" "$fakeroot/usr/bin/$name" || fail "/usr/bin/$name differs from $t"
done < <(find "$native" -type f -perm -u+x -name 'oru-*' -not -path "$native/tools/*" \
                           -not -path "$native/tests/*" -not -path "$native/bench/*" -not -path '*/CMakeFiles/*' | sort)
for d in README.md.gz changelog.gz copyright; do echo "/usr/share/doc/oru-plugins/$d 644" >>"$expected"; done
echo "/usr/share/lintian/overrides/oru-plugins 644" >>"$expected"
sort -o "$expected" "$expected"
[ "${#tools[@]}" -gt 0 ] || fail "no command-line tool in $native"

actual=$work/actual
dpk -L oru-plugins | sort | while IFS= read -r p; do
  if [ -d "$fakeroot$p" ]; then
    [ "$(stat -c %a "$fakeroot$p")" = 755 ] || echo "folder $p has mode $(stat -c %a "$fakeroot$p")" >&2
  else
    echo "$p $(stat -c %a "$fakeroot$p")"
  fi
done >"$actual"
diff -u "$expected" "$actual" >"$work/files.diff" || { cat "$work/files.diff" >&2; fail "installed files differ"; }

for name in "${tools[@]}"; do
  bin=$fakeroot/usr/bin/$name
  readelf -S "$bin" | grep '\.symtab' >/dev/null && fail "$name is not stripped"
  got=$("$bin" --version) || fail "$name --version failed"
  [[ $got == *"$version"* ]] || fail "$name --version says '$got', not $version"
  zcat "$fakeroot/usr/share/man/man1/$name.1.gz" | grep "^\.TH \"\?${name^^}\"\? \"1\".*$version" >/dev/null ||
    fail "$name.1 is no manual page of $name $version"
  zcat "$fakeroot/usr/share/man/man1/$name.1.gz" | grep '^\.SH NAME' >/dev/null || fail "$name.1 has no NAME section"
done
zcat "$fakeroot/usr/share/doc/oru-plugins/README.md.gz" | cmp -s - README.md || fail "the packaged README is not README.md"

# The dependencies cover every library the binaries load, as the live system provides it.
depends=$(field Depends)
ldconfig=$(command -v ldconfig || echo /sbin/ldconfig)
while IFS= read -r f; do
  for lib in $(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$("$ldconfig" -p | awk -v l="$lib" '$1 == l && /x86-64/ && !n++ { print $NF }')
    [ -n "$path" ] || { fail "${f#"$fakeroot"} needs $lib, which this system lacks"; continue; }
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | sed -n '1s/:.*//p') ||
      owner=$(dpkg -S "$path" 2>/dev/null | sed -n '1s/:.*//p')
    # A dependency may carry a version, "pkg (>= v)", or stand alone, "pkg".
    [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] || fail "${f#"$fakeroot"} needs $lib from $owner, not in Depends: $depends"
  done
done < <(find "$fakeroot/usr" -type f \( -path '*/bin/*' -o -name '*.so' \))

# The installed plug-ins load from their place; the installed tool runs on them.
loader=$native/tests/packages/oru_load_installed
for bundle in "$fakeroot"/usr/lib/vst3/*.vst3; do
  product=$(basename "$bundle" .vst3)
  "$loader" "$bundle/Contents/x86_64-linux/$product.so" "$product" >"$work/load-$product.log" 2>&1 ||
    { cat "$work/load-$product.log" >&2; fail "installed $product does not load"; }
done
# lilv finds every LV2 plug-in in its installed place (lilv takes absolute paths only).
listed=$(LV2_PATH=$(cd "$fakeroot/usr/lib/lv2" && pwd) lv2ls 2>&1) || fail "lv2ls failed: $listed"
for uri in https://pemberlix.example/lv2/OruExpander https://pemberlix.example/lv2/OruGate-mono \
  https://pemberlix.example/lv2/OruGate-stereo; do
  grep -qxF "$uri" <<<"$listed" || fail "lv2ls does not list the installed $uri: $listed"
done
if [ -x "$fakeroot/usr/bin/oru-expand" ]; then
  "$fakeroot/usr/bin/oru-expand" --quiet --module "$fakeroot/usr/lib/vst3/OruExpander.vst3" --demo "$work/demo" \
    >"$work/demo.log" 2>&1 && [ -s "$work/demo/speech-gated.wav" ] ||
    { cat "$work/demo.log" >&2; fail "the installed oru-expand does not run the installed plug-in"; }
fi
if [ -x "$fakeroot/usr/bin/oru-gate" ]; then
  "$fakeroot/usr/bin/oru-gate" --quiet --module "$fakeroot/usr/lib/vst3/OruGate.vst3" --demo "$work/gate-demo" \
    >"$work/gate-demo.log" 2>&1 && [ -s "$work/gate-demo/drums-gated.wav" ] ||
    { cat "$work/gate-demo.log" >&2; fail "the installed oru-gate does not run the installed plug-in"; }
fi

# lintian: nothing at all to say, down to the pedantic tags, but that the
# override for chance words in the modules' pictures had none to silence.
overrides=$fakeroot/usr/share/lintian/overrides/oru-plugins
lintian --display-info --display-experimental --pedantic --fail-on none "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian did not run"; }
said=$(grep -Ev '^I: oru-plugins: unused-override spelling-error-in-binary \* \[usr/lib/\*\.so\] \[[^]]*\]$' \
         "$work/lintian.log" | grep -Ev '^N: 0 hints overridden; 1 unused override$|^running with root privileges' ||
       true)
[ -z "$said" ] || { cat "$work/lintian.log" >&2; fail "lintian: $said"; }
# That override, on a small package with the word in a module and in a tool:
# lintian takes it, and it silences the module's word alone.
words=$work/words
mkdir -p "$words/DEBIAN" "$words/usr/lib/vst3/X.vst3/Contents/x86_64-linux" "$words/usr/bin" \
         "$words/usr/share/lintian/overrides"
cp "$fakeroot/usr/bin/${tools[0]}" "$words/usr/bin/x"
cp "$(find "$fakeroot/usr/lib/vst3" -name '*.so' | head -1)" "$words/usr/lib/vst3/X.vst3/Contents/x86_64-linux/X.so"
for f in "$words/usr/bin/x" "$words/usr/lib/vst3/X.vst3/Contents/x86_64-linux/X.so"; do
  printf '\211PNG THiE \000' >>"$f"
done
cp "$overrides" "$words/usr/share/lintian/overrides/oru-plugins"
printf 'Package: oru-plugins\nVersion: %s\nArchitecture: amd64\nMaintainer: %s\nDescription: words\n words\n' \
  "$version" "$(field Maintainer)" >"$words/DEBIAN/control"
dpkg-deb --root-owner-group --build "$words" "$work/words.deb" >/dev/null
lintian --display-info --show-overrides --tags spelling-error-in-binary,unused-override,mismatched-override \
  "$work/words.deb" >"$work/words.log" 2>&1 || true
grep -q '^O: oru-plugins: spelling-error-in-binary THiE .*\[usr/lib/vst3/X.vst3/Contents/x86_64-linux/X.so\]$' \
  "$work/words.log" || { cat "$work/words.log" >&2; fail "the override does not silence a module's chance word"; }
grep -q '^I: oru-plugins: spelling-error-in-binary THiE .*\[usr/bin/x\]$' "$work/words.log" ||
  { cat "$work/words.log" >&2; fail "the override silences a tool's words too"; }
! grep -q 'unused-override\|mismatched-override' "$work/words.log" ||
  { cat "$work/words.log" >&2; fail "lintian does not take the override"; }

# ---- removal ----
dpk --purge oru-plugins >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "purge failed"; }
left=$(cd "$fakeroot" && find . -mindepth 1 -not -path './var*' | sed 's|^\.||')
[ -z "$left" ] || fail "left after purge: $left"

if [ "$failures" -gt 0 ]; then
  echo "test-deb: $failures failure(s)" >&2
  exit 1
fi
rm -rf "$work"
echo "test-deb: $deb installs, checks out and removes cleanly"
