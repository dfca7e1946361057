#!/usr/bin/env bash
# Sets up the machine, builds the Debian package kavlon_<version>_<arch>.deb in the build
# folder given (default build-pkg) and prints its path last. A folder that is not
# configured yet is set up the way Debian builds a package: optimised with debugging
# information (stripped when packed), Debian's compiler and linker flags with all
# hardening, no tests. A folder that is already configured (build/, say) is used as it
# is, so its objects are reused. Only the programs are built; cpack then installs them
# with the data files, gives the files Debian's form and computes the dependencies
# (cmake/package.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
dir=${1:-build-pkg}
if [ ! -f "$dir/CMakeCache.txt" ]; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  flags=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVLON_TESTS=OFF
         "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
         "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)")
  if command -v ccache >/dev/null; then flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S . -B "$dir" --no-warn-unused-cli "${flags[@]}" >/dev/null
fi
cmake --build "$dir" --target kavlon_programs
rm -f "$dir"/kavlon_*.deb
(cd "$dir" && cpack -G DEB)
deb=$(ls "$dir"/kavlon_*.deb)
echo "$deb"
