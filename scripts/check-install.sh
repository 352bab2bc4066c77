#!/usr/bin/env bash
# Installs the libraries of a release build into a temporary prefix and
# checks the installed tree as hosts meet it: the package files, the headers
# on their own, what the library exports, the README's commands as they stand
# (in a shell with nothing exported), the sample host in tools/ and the hosts
# of tests/install/. Runs every program it builds.
set -euo pipefail
build=${1:?release build folder}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cxx=(c++ -std=c++20 -Wall -Wextra -Werror)
rpath=-Wl,-rpath,$prefix/lib

fail() { echo "install check: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
libdir=$prefix/lib
pcdir=$libdir/pkgconfig

# One version everywhere: the installed headers' macros, the CMake package,
# the pkg-config files, the file names and SONAMEs of the shared libraries
# (libX.so -> libX.so.MAJOR -> libX.so.MAJOR.MINOR.PATCH) and, further
# down, what each library says at run time.
macro() { sed -n "s/^#define $1 \([0-9][0-9]*\)\$/\1/p" "$2"; }
package=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$libdir/cmake/Morvik/MorvikConfigVersion.cmake")
[ -n "$package" ] || fail "MorvikConfigVersion.cmake gives no version"
for lib in Morvik:morvik/core calib:calib; do
  folder=${lib#*:}; lib=${lib%%:*}
  up=$(echo "$lib" | tr a-z A-Z)
  low=$(echo "$lib" | tr A-Z a-z)
  header=$prefix/include/$folder/${low}_version.h
  [ -f "$header" ] || fail "no installed $folder/${low}_version.h"
  major=$(macro "${up}_VERSION_MAJOR" "$header")
  minor=$(macro "${up}_VERSION_MINOR" "$header")
  patch=$(macro "${up}_VERSION_PATCH" "$header")
  version=$major.$minor.$patch
  [ "$version" = "$package" ] || fail "$folder/${low}_version.h says $version, the CMake package $package"
  pc=$(pkg-config --with-path="$pcdir" --modversion "$low")
  [ "$pc" = "$version" ] || fail "$low.pc says $pc, $folder/${low}_version.h $version"
  real=$libdir/lib$lib.so.$version
  [ -f "$real" ] && [ ! -L "$real" ] || fail "lib$lib.so.$version not installed"
  [ -L "$libdir/lib$lib.so" ] && [ -L "$libdir/lib$lib.so.$major" ] || fail "lib$lib.so links missing"
  readelf -d "$real" | grep -q "Library soname: \[lib$lib.so.$major\]" || fail "lib$lib.so has no SONAME lib$lib.so.$major"
done

# The package files ask for Clipper and nothing else: pkg-config answers with
# no other .pc file in sight, and the CMake package finds nothing else.
mkdir "$work/pc-only"
cp "$(pkg-config --variable=pcfiledir polyclipping)/polyclipping.pc" "$work/pc-only/"
flags=$(PKG_CONFIG_LIBDIR=$pcdir:$work/pc-only pkg-config --cflags --libs morvik calib) ||
  fail "morvik.pc or calib.pc needs more than polyclipping.pc"
[ -z "$(pkg-config --with-path="$pcdir" --print-requires-private morvik calib)" ] || fail "Requires.private in morvik.pc"
! grep -Eq 'cairo|pugixml|freetype|fontconfig|png|jpeg|tiff|gif|zint' "$pcdir"/*.pc "$libdir"/cmake/Morvik/*.cmake ||
  fail "a package file names a library that no installed header needs"

# Every installed header, in one file, against the installed tree only; with
# every inline function emitted, it links against the libraries alone.
{
  (cd "$prefix/include" && find morvik -name '*.h' | sort | sed 's|^\(.*\)|#include <\1>|')
  echo '#include <calib/calib.h>'
  echo 'int main() { return 0; }'
} >"$work/all_headers.cpp"
c++ -std=c++20 -fkeep-inline-functions -MD -MF "$work/all_headers.d" -o "$work/all_headers" "$work/all_headers.cpp" \
  $flags >"$work/all_headers.log" 2>&1 ||
  { grep -E 'error|undefined' "$work/all_headers.log" | head -n 20; fail "the installed headers need what the libraries do not export"; }
# Outside the prefix they may include only the C and C++ libraries and
# Clipper's headers.
if command -v dpkg >/dev/null; then
  sed 's/\\$//; s/^[^:]*://' "$work/all_headers.d" | tr ' ' '\n' | { grep '^/' || true; } |
    { grep -v -e "^$prefix/" -e '\.cpp$' || true; } | xargs -r realpath | sort -u >"$work/outside.txt"
  { xargs -r dpkg -S <"$work/outside.txt" 2>/dev/null || true; } | cut -d: -f1 | tr ',' '\n' | tr -d ' ' |
    sort -u >"$work/owners.txt"
  undeclared=$(grep -v -x -E 'libc6-dev|linux-libc-dev|libstdc\+\+-[0-9]+-dev|libgcc-[0-9]+-dev|gcc-[0-9]+|libpolyclipping-dev' \
    "$work/owners.txt" || true)
  [ -z "$undeclared" ] || fail "installed headers include headers of $(echo $undeclared), which the package files do not declare"
fi

# What the libraries export: no function of the platform layer a host might
# define itself, and nothing of a *_detail namespace but the one locale the
# headers' inline code needs.
exports=$work/exports.txt
nm -DC --defined-only "$libdir/libMorvik.so" | cut -d' ' -f3- >"$exports"
for name in Sleep CreateThread ReadFile WriteFile CreateEventW WaitForSingleObject MultiByteToWideChar BCAlloc; do
  ! grep -Eq "^$name(\(|$)" "$exports" || fail "libMorvik exports $name"
done
# GetLastError is a host's way to learn why a file function failed.
grep -Eq '^GetLastError\(\)$' "$exports" || fail "libMorvik does not export GetLastError"
! grep -v -e '^afx_detail::CLocale()' -e '^std::' "$exports" | grep -Eq '^[A-Za-z0-9_:]*_detail::' || fail "libMorvik exports a *_detail function"
calib_exports=$(nm -D --defined-only "$libdir/libcalib.so" | wc -l)
[ "$calib_exports" -eq 15 ] || fail "libcalib exports $calib_exports symbols, not its 13 functions, CalibVersion and SetCalibLogHook"
echo "install check: libMorvik exports $(wc -l <"$exports") symbols, libcalib $calib_exports"

# The sample host, built on its own with find_package(Morvik).
cmake -S "$top/tools" -B "$work/tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/tools-configure.log" || { cat "$work/tools-configure.log"; fail "tools do not configure"; }
cmake --build "$work/tools" -j "${JOBS:-$(nproc)}" >"$work/tools-build.log" \
  || { tail -n 40 "$work/tools-build.log"; fail "tools do not build against the installed tree"; }
"$work/tools/morvik_demo" "$work/out" >"$work/demo.log" 2>&1 || { tail -n 40 "$work/demo.log"; fail "the sample host failed"; }
for f in markdata.txt shapes.nc shapes.xml shapes.png drawing.dxf; do
  [ -s "$work/out/$f" ] || fail "the sample host wrote no $f"
done

# The README's host and its commands, as they stand, with the temporary
# prefix for /opt/morvik: each ```sh block in a shell with nothing exported.
host=$work/host
mkdir "$host"
cp "$work/out/drawing.dxf" "$host/"
awk -v dir="$host" -v ws="$work" '
  /^## / { on = ($0 == "## Using the libraries") }
  on && /^```/ && !block { block = substr($0, 4); n++; next }
  on && /^```$/ { block = ""; next }
  block == "cpp" { print > (dir "/host.cpp") }
  block == "cmake" { print > (dir "/CMakeLists.txt") }
  block == "sh" { print > (ws "/readme-" n ".sh") }' "$top/README.md"
[ -s "$host/host.cpp" ] && [ -s "$host/CMakeLists.txt" ] || fail "README has no host.cpp or CMakeLists.txt under \"Using the libraries\""
ls "$work"/readme-*.sh >/dev/null 2>&1 || fail "README has no commands under \"Using the libraries\""
for script in "$work"/readme-*.sh; do
  sed -i "s|/opt/morvik|$prefix|g" "$script"
  (cd "$host" && env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work" bash -euo pipefail "$script") \
    >"$script.out" 2>"$script.err" || { cat "$script" "$script.err"; fail "the README's commands fail: $(basename "$script")"; }
  grep '^pen ' "$script.out" >"$script.pens" || { cat "$script" "$script.out"; fail "the README's host printed no mark data"; }
done
set -- "$work"/readme-*.sh.pens
[ $# -eq 2 ] || fail "README: expected a pkg-config and a CMake block of commands"
cmp -s "$1" "$2" || fail "the README's host prints other mark data built by pkg-config than by CMake"

# doc/host.md: its marking loop compiles; its calibration example runs,
# checks itself (a perfect field maps every grid point to itself, each
# calibration step lowers the landing error) and prints what the guide says
# it prints.
awk '/^## / { sec = $0 } /^```/ && !block { block = substr($0, 4); next } /^```$/ { block = ""; next }
  block == "cpp" && sec == "## The marking loop" { print > loop }
  block == "cpp" && sec == "## Calibrating a field" { print > cal }
  block == "text" && sec == "## Calibrating a field" { print > out }
  block == "cpp" && sec == "## Building groups and fills" { print > compose }
  block == "cpp" && sec == "## Barcode type names" { print > codes }
  block == "text" && sec == "## Barcode type names" { print > names }' \
  loop="$work/loop.inc" cal="$work/calib_host.cpp" out="$work/calib.expected" compose="$work/compose_host.cpp" \
  codes="$work/codes_host.cpp" names="$work/codes.expected" "$top/doc/host.md"
[ -s "$work/loop.inc" ] && [ -s "$work/calib_host.cpp" ] && [ -s "$work/calib.expected" ] ||
  fail "doc/host.md: no marking loop, calibration example or its output"
[ -s "$work/compose_host.cpp" ] && [ -s "$work/codes_host.cpp" ] && [ -s "$work/codes.expected" ] ||
  fail "doc/host.md: no example of groups and fills, or of barcode names and their list"
printf '%s\n' '#include <array>' '#include <vector>' '#include <morvik/platform/halder/baseshape.h>' \
  '#include <morvik/platform/halder/records.h>' '#include <morvik/core/markdata.h>' \
  'void Mark(int pen, const std::vector<std::vector<tagPOINTF>>& lines);' \
  'void MarkAll(std::vector<CBaseShape*>& shapes) {' '#include "loop.inc"' '}' >"$work/loop.cpp"
"${cxx[@]}" -fsyntax-only "$work/loop.cpp" $flags || fail "doc/host.md: the marking loop does not compile"
"${cxx[@]}" -o "$work/calib_host" "$work/calib_host.cpp" $flags "$rpath" || fail "doc/host.md: the calibration example does not build"
(cd "$work" && ./calib_host) >"$work/calib.out" || { cat "$work/calib.out"; fail "doc/host.md: the calibration example failed"; }
cmp -s "$work/calib.out" "$work/calib.expected" ||
  { diff "$work/calib.expected" "$work/calib.out"; fail "doc/host.md: the calibration example prints other figures than the guide"; }
echo "install check: doc/host.md's calibration: $(sed -n 2p "$work/calib.out")"
# Its group and fill example checks what the group marks; its barcode
# example lists the names the guide lists and lays out a code by its name.
"${cxx[@]}" -o "$work/compose_host" "$work/compose_host.cpp" $flags "$rpath" ||
  fail "doc/host.md: the example of groups and fills does not build"
(cd "$work" && ./compose_host) >"$work/compose.out" 2>&1 ||
  { cat "$work/compose.out"; fail "doc/host.md: the example of groups and fills failed"; }
"${cxx[@]}" -o "$work/codes_host" "$work/codes_host.cpp" $flags "$rpath" ||
  fail "doc/host.md: the barcode example does not build"
(cd "$work" && ./codes_host) >"$work/codes.out" || { cat "$work/codes.out"; fail "doc/host.md: the barcode example failed"; }
cmp -s "$work/codes.out" "$work/codes.expected" ||
  { diff "$work/codes.expected" "$work/codes.out"; fail "doc/host.md: the barcode names differ from the guide's list"; }
echo "install check: doc/host.md's group example: $(cat "$work/compose.out")"

# The hosts of tests/install: one with a core/markdata.h and a
# halder/baseshape.h of its own on its include path, one that includes X11
# before and after the library's headers with a MAX_PATH of its own, one that
# defines functions of the library's own helpers' names, one that hears the
# reasons of failures from both libraries.
run() { "$@" >"$work/run.log" 2>&1 || { cat "$work/run.log"; fail "$(basename "$1") failed"; }; }
"${cxx[@]}" -I"$top/tests/install/shadow" -o "$work/shadowed" "$host/host.cpp" $flags "$rpath" ||
  fail "a host's own core/markdata.h takes the place of the library's"
run "$work/shadowed" "$host/drawing.dxf"
for order in -DX11_FIRST -DOURS_FIRST; do
  "${cxx[@]}" "$order" -o "$work/x11$order" "$top/tests/install/x11_host.cpp" $flags "$rpath" ||
    fail "a host including X11 ($order) does not build"
  run "$work/x11$order" "$host/drawing.dxf"
done
! printf '#include <X11/Xmd.h>\n#include <morvik/platform/win32/windows.h>\n' |
  c++ -std=c++20 -fsyntax-only -x c++ - $flags 2>/dev/null || fail "X11/Xmd.h and windows.h meet: update the README"
"${cxx[@]}" -o "$work/version" "$top/tests/install/version_host.cpp" $flags "$rpath" ||
  fail "a host reading the version macros does not build"
run "$work/version"
for lib in morvik calib; do
  grep -qx "$lib $package [0-9]* $package" "$work/run.log" || { cat "$work/run.log"; fail "lib$lib's run-time version is not $package"; }
done
"${cxx[@]}" -o "$work/interpose" "$top/tests/install/interpose_host.cpp" $flags "$rpath" ||
  fail "a host defining the helpers' names does not build"
run "$work/interpose" "$work"
"${cxx[@]}" -o "$work/reasons" "$top/tests/install/reasons_host.cpp" $flags "$rpath" ||
  fail "a host hearing the reasons of failures does not build"
run "$work/reasons" "$work"
echo "install check: package files, headers, exports, README commands, sample host and the hosts of tests/install pass against $prefix"
