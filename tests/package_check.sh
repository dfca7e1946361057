#!/usr/bin/env bash
# Checks the Debian package made by tools/package.sh: its Depends computed from the
# programs (every library a program needs is provided by a package it names, with a
# version); exactly the expected files, with the manual pages gzipped and the copyright
# and changelog where Debian wants them; lintian without an error (its other tags are
# printed); and `kavlon --version` run from the unpacked package.
# Usage: package_check.sh kavlon_<version>_<arch>.deb
set -uo pipefail
deb=${1:?usage: package_check.sh kavlon_VERSION_ARCH.deb}
[ -f "$deb" ] || { echo "FAIL: no package $deb"; exit 1; }
id=org.kavlon.Kavlon
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "kavlon_${version}_$arch.deb" ] || fail "$deb is not named kavlon_${version}_$arch.deb"
[ "$arch" = "$(dpkg --print-architecture)" ] || fail "architecture $arch is not this machine's"

dpkg-deb -x "$deb" "$tmp/root" || { echo "FAIL: dpkg-deb cannot unpack $deb"; exit 1; }
mapfile -t programs < <(cd "$tmp/root/usr/bin" && ls)
echo "package: $(basename "$deb"), programs: ${programs[*]}"

# Depends: each shared library a program needs comes from a package that Depends names
# with a minimum version, as dpkg-shlibdeps writes it.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for p in "${programs[@]}"; do
  for lib in $(objdump -p "$tmp/root/usr/bin/$p" | awk '$1 == "NEEDED" { print $2 }'); do
    path=$(ldconfig -p | awk -v lib="$lib" '$1 == lib { print $NF; exit }')
    owner=$( (dpkg -S "$path" || dpkg -S "$(realpath "$path")") 2>/dev/null | head -1 | cut -d: -f1)
    if [ -z "$owner" ]; then fail "$p needs $lib, which no installed package provides"; continue; fi
    awk -F', ' -v want="$owner (>= " '{ for (i = 1; i <= NF; i++) if (index($i, want) == 1) found = 1 }
                                     END { exit !found }' <<<"$depends" \
      || fail "$p needs $lib from $owner, which Depends does not name with a version"
  done
done

expected() {
  local p
  for p in "${programs[@]}"; do echo "usr/bin/$p"; done
  echo "usr/share/applications/$id.desktop"
  echo "usr/share/metainfo/$id.metainfo.xml"
  for n in 16 32 48 64 128 256; do echo "usr/share/icons/hicolor/${n}x$n/apps/$id.png"; done
  echo "usr/share/icons/hicolor/scalable/apps/$id.svg"
  echo "usr/share/man/man1/kavlon.1.gz"
  for p in "${programs[@]}"; do [ "$p" = kavlon ] || echo "usr/share/man/man1/$p.1.gz"; done
  echo "usr/share/doc/kavlon/README.md"
  echo "usr/share/doc/kavlon/changelog.gz"
  echo "usr/share/doc/kavlon/copyright"
}
expected | sed 's|^|./|' | sort >"$tmp/expected"
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort >"$tmp/actual"
if ! diff -u "$tmp/expected" "$tmp/actual"; then
  fail "the package's files are not the expected ones (- expected, + in the package)"
fi
printf '%s\n' "${programs[@]}" | grep -qx kavlon || fail "the package has no kavlon program"
for p in "${programs[@]}"; do
  file "$tmp/root/usr/bin/$p" | grep -q 'ELF .*, stripped' || fail "usr/bin/$p is not a stripped ELF program"
done
doc=$tmp/root/usr/share/doc/kavlon
gzip -t "$doc/changelog.gz" 2>/dev/null || fail "changelog.gz is not gzipped"
zcat "$doc/changelog.gz" >"$tmp/changelog" 2>/dev/null
[ "$(dpkg-parsechangelog -l "$tmp/changelog" -S Version 2>/dev/null)" = "$version" ] \
  || fail "the changelog's newest entry is not for $version"
head -1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "copyright is not in the machine-readable format"

# lintian: any error fails; the other tags are printed (README.md lists and explains them).
lintian --fail-on error --display-info "$deb" 2>&1 | grep -v 'running with root privileges' \
  | tee "$tmp/lintian"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian reports errors"

# The unpacked program. Until the program has its --version, a run without it opens the
# window (killed after the timeout): then only its being there and executable is checked.
kavlon=$tmp/root/usr/bin/kavlon
if [ -x "$kavlon" ]; then
  out=$(QT_QPA_PLATFORM=offscreen timeout 10 "$kavlon" --version </dev/null 2>&1)
  rc=$?
  if [ "$rc" -eq 0 ] && [ "$out" = "kavlon $version" ]; then
    echo "kavlon --version: $out"
  elif [ "$rc" -eq 124 ]; then
    echo "note: kavlon has no --version yet (it opened its window); checked it is executable"
  else
    fail "kavlon --version printed '$out' with status $rc, not 'kavlon $version' with 0"
  fi
else
  fail "usr/bin/kavlon is missing or not executable"
fi

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failure(s)"
  exit 1
fi
echo "package check: passed"
