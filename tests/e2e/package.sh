#!/bin/bash
# The Debian package (make package): built with CPack from the build,
# unpacked into a scratch root with dpkg -x; the unpacked kel runs the demo
# from a copy of the unpacked samples as the build's kel runs it in
# samples/, and the package's version is the one kel --version names.
# Run as: bash package.sh <bindir> <srcdir>
set -u
build="$1"
src="$2"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v $tool >/dev/null || { echo "$tool is not installed"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >cpack.out 2>&1 || fail "cpack failed: $(cat cpack.out)"
deb=$(ls out/*.deb 2>/dev/null | head -1)
if [ -z "$deb" ]; then
    fail "no package: $(cat cpack.out)"
    exit 1
fi
[ "$(dpkg-deb -f "$deb" Package)" = kel ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libtinfo6; do
    [[ "$depends" == *"$lib "* ]] || fail "Depends lacks $lib: $depends"
done

dpkg -x "$deb" root || fail "dpkg -x failed"
for f in bin/kel bin/kelconv share/kel/KEL.HLP share/kel/samples/demo.kel share/kel/samples/kel.cnf \
         share/kel/samples/data/MASTER share/man/man1/kel.1 share/man/man1/kelconv.1 share/man/man7/kelsl.7; do
    [ -f "root/usr/$f" ] || fail "not in the package: usr/$f"
done

cp -r root/usr/share/kel/samples demo
(cd "$src/samples" && "$build/kel" demo.kel demo.tck) >expected.txt 2>&1
(cd demo && "$work/root/usr/bin/kel" demo.kel demo.tck) >actual.txt 2>&1 || fail "packaged kel failed: $(cat actual.txt)"
[ -s expected.txt ] && cmp -s expected.txt actual.txt || fail "packaged demo differs: $(diff expected.txt actual.txt | head)"

version=$(root/usr/bin/kel --version) || fail "kel --version did not exit 0"
[ "$version" = "$("$build/kel" --version)" ] || fail "packaged and built kel differ: $version"
[ "$(echo "$version" | cut -d' ' -f2)" = "$(dpkg-deb -f "$deb" Version)" ] ||
    fail "package version $(dpkg-deb -f "$deb" Version) against $version"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "package ok"
