#!/usr/bin/env bash
# Installs the build given into scratch DESTDIRs, once at its configured prefix and once
# with --prefix, and checks what arrives: exactly the expected files; the programs
# executable; the desktop entry, AppStream metadata and manual page accepted by their
# checkers without a message; the entry, metadata and icons naming each other; the
# icons the same drawing as icon 101 and of their stated sizes.
# Usage: install_check.sh BUILD_DIR PROGRAM...   (the programs the build installs)
set -uo pipefail
build=$1
shift
programs=("$@")
src=$(cd "$(dirname "$0")/.." && pwd)
id=org.kavlon.Kavlon
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in desktop-file-validate appstreamcli groff file python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/setup.sh installs it)"; exit 1; }
done

expected() {
  local p
  for p in "${programs[@]}"; do echo "bin/$p"; done
  echo "share/applications/$id.desktop"
  echo "share/metainfo/$id.metainfo.xml"
  for n in 16 32 48 64 128 256; do echo "share/icons/hicolor/${n}x$n/apps/$id.png"; done
  echo "share/icons/hicolor/scalable/apps/$id.svg"
  echo "share/man/man1/kavlon.1"
  for p in "${programs[@]}"; do [ "$p" = kavlon ] || echo "share/man/man1/$p.1"; done
  echo "share/doc/kavlon/LICENSE"
  echo "share/doc/kavlon/README.md"
}

configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
# name | prefix the files must arrive under | extra install arguments
cases=("configured|$configured|" "moved|/opt/kavlon-test|--prefix /opt/kavlon-test")
for row in "${cases[@]}"; do
  IFS='|' read -r name prefix args <<<"$row"
  dest=$tmp/$name
  # shellcheck disable=SC2086
  if ! DESTDIR=$dest cmake --install "$build" $args >"$tmp/$name.log" 2>&1; then
    fail "$name: cmake --install failed:"; cat "$tmp/$name.log"; continue
  fi
  expected | sed "s|^|.$prefix/|" | sort >"$tmp/$name.expected"
  (cd "$dest" && find . \( -type f -o -type l \) | sort) >"$tmp/$name.actual"
  if ! diff -u "$tmp/$name.expected" "$tmp/$name.actual"; then
    fail "$name: the installed files are not the expected ones (- expected, + installed)"
  fi
  for p in "${programs[@]}"; do
    [ -x "$dest$prefix/bin/$p" ] || fail "$name: bin/$p is not executable"
  done
done

root=$tmp/configured$configured
share=$root/share
[ -d "$share" ] || { echo "FAIL: nothing installed under $configured"; exit 1; }

desktop=$share/applications/$id.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
[ -z "$out" ] || fail "desktop-file-validate: $out"

out=$(appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" 2>&1) \
  || fail "appstreamcli validate failed: $out"
# Pedantic notes pass (the id's capitals are one); infos, warnings and errors do not.
if grep -E '^[IWE]: ' <<<"$out"; then fail "appstreamcli validate reports the above"; fi

out=$(groff -man -ww -z "$share/man/man1/kavlon.1" 2>&1) || fail "groff failed"
[ -z "$out" ] || fail "groff -man -ww -z: $out"
for p in "${programs[@]}"; do
  [ "$p" = kavlon ] && continue
  [ "$(readlink "$share/man/man1/$p.1")" = kavlon.1 ] || fail "man1/$p.1 is not a link to kavlon.1"
done

# The entry starts an installed program and names the installed icon; the metadata
# names the entry.
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/bin/$exec_name" ] || fail "the desktop entry's Exec=$exec_name is not an installed program"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ "$icon" = "$id" ] || fail "the desktop entry's Icon=$icon is not $id"
grep -q "<id>$id</id>" "$share/metainfo/$id.metainfo.xml" || fail "the metadata's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$share/metainfo/$id.metainfo.xml" \
  || fail "the metadata does not launch $id.desktop"

# Each icon is drawn at its size, by the drawing that made icon 101.
for n in 16 32 48 64 128 256; do
  png=$share/icons/hicolor/${n}x$n/apps/$id.png
  file "$png" | grep -q "PNG image data, $n x $n," || fail "$png is not a $n x $n PNG"
done
python3 "$src/tools/make_icon.py" --into "$tmp/drawn" || fail "tools/make_icon.py failed"
cmp "$src/src/ui/resources/kavlon.ico" "$tmp/drawn/src/ui/resources/kavlon.ico" \
  || fail "tools/make_icon.py no longer draws icon 101 (src/ui/resources/kavlon.ico)"
if ! diff -r "$tmp/drawn/data/icons" "$src/data/icons"; then
  fail "data/icons differs from tools/make_icon.py's drawing: run tools/make_icon.py"
fi

if [ "$failures" -ne 0 ]; then
  echo "install check: $failures failure(s)"
  exit 1
fi
echo "install check: passed (${programs[*]})"
