#!/bin/bash
# make install and make uninstall, as a user would run them: the build is
# installed under a scratch root with the prefix /usr; the installed kel,
# run from a copy of the installed samples, prints what the build's kel
# prints in samples/ (make demo); it finds its help file from there (F1 in
# the menu, under tmux) and names the commit of the build; the manual pages
# render without warnings; uninstall removes exactly what was installed.
# An install where a folder cannot be made fails with the system's message
# and leaves nothing behind.  Run as: bash install.sh <bindir> <srcdir>
set -u
build="$1"
src="$2"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh"
e2e_session install
installer="$src/packaging/install.sh"

# Something of the user's own in bin/ stays through install and uninstall.
mkdir -p root/usr/bin
echo mine >root/usr/bin/other
sh "$installer" install "$build" record root /usr >install.out 2>&1 || fail "install failed: $(cat install.out)"
grep -q "^f $work/root/usr/bin/kel$" record || fail "kel not recorded: $(head record)"
for f in bin/kel bin/kelconv share/kel/KEL.HLP share/kel/samples/demo.kel share/kel/samples/demo.tck \
         share/kel/samples/kel.cnf share/kel/samples/data/MASTER share/man/man1/kel.1 \
         share/man/man1/kelconv.1 share/man/man7/kelsl.7; do
    [ -f "root/usr/$f" ] || fail "not installed: usr/$f"
done
[ -x root/usr/bin/kel ] && [ -x root/usr/bin/kelconv ] || fail "the programs are not executable"
sed -n 's/^f //p' record | while IFS= read -r path; do
    [ -f "$path" ] || echo "recorded but missing: $path"
done | grep . && fail "the record lists files that were not installed"

# The demo, from a copy of the installed samples, against the build's run in samples/.
cp -r root/usr/share/kel/samples demo
(cd "$src/samples" && "$build/kel" demo.kel demo.tck) >expected.txt 2>&1
(cd demo && "$work/root/usr/bin/kel" demo.kel demo.tck) >actual.txt 2>&1 || fail "installed kel failed: $(cat actual.txt)"
[ -s expected.txt ] && cmp -s expected.txt actual.txt || fail "installed demo differs: $(diff expected.txt actual.txt | head)"
(cd demo && "$work/root/usr/bin/kelconv" list data) >list.txt 2>&1 || fail "installed kelconv failed: $(cat list.txt)"
grep -q "ALFA" list.txt || fail "kelconv list: $(head -3 list.txt)"

# The version: the build's commit, the same from both programs.
version=$(root/usr/bin/kel --version) || fail "kel --version did not exit 0"
[ "$version" = "$("$build/kel" --version)" ] || fail "installed and built kel differ: $version"
[[ "$version" =~ ^kel\ [0-9]+\.[0-9]+\ \(commit\ ([0-9a-f]{12}|unknown)(\ with\ local\ changes)?\)$ ]] ||
    fail "version line: $version"
[ "$(root/usr/bin/kelconv --version)" = "kelconv ${version#kel }" ] || fail "kelconv: $(root/usr/bin/kelconv --version)"
if head=$(git -C "$src" rev-parse --short=12 HEAD 2>/dev/null) &&
   [ "$(cd "$src" && pwd -P)" = "$(cd "$(git -C "$src" rev-parse --show-toplevel)" && pwd -P)" ]; then
    [[ "$version" == *"(commit $head"* ]] || fail "version names not HEAD $head: $version"
fi

# The manual pages render without a warning, at two widths, and carry
# the version of the programs.
for page in root/usr/share/man/man1/kel.1 root/usr/share/man/man1/kelconv.1 root/usr/share/man/man7/kelsl.7; do
    grep -q "^\.TH .* \"kel $(echo "$version" | cut -d' ' -f2)\"" "$page" || fail "$page: another version in $(grep '^\.TH' "$page")"
    for width in 80 66; do
        MANWIDTH=$width man --warnings -l "$page" >page.txt 2>warnings.txt
        [ -s warnings.txt ] && fail "$page at $width columns: $(cat warnings.txt)"
        grep -q "^NAME" page.txt && grep -q "^SEE ALSO" page.txt || fail "$page did not render: $(head -5 page.txt)"
    done
done
# kelsl(7) lists every built-in of kel's table.
MANWIDTH=80 man -l root/usr/share/man/man7/kelsl.7 >kelsl.txt 2>/dev/null
for name in $(grep -o '{"[a-z_]*", \(true\|false\)}' "$src/src/pmachine/builtins.cpp" | cut -d'"' -f2); do
    grep -q "\b$name(" kelsl.txt || fail "kelsl(7) does not list $name"
done

# The menu of the installed kel, started where no KEL.HLP is: the banner
# shows the version, and F1 opens the help from share/kel.
start_shell
keys "cd $work/demo; $work/root/usr/bin/kel; echo rc=\$?" Enter
expect "Main Menu" "no main menu"
pane | grep -q " kel $(echo "$version" | cut -d' ' -f2) - " || fail "banner without the version: $(pane | head -3)"
keys F1
expect "data directories (MetaStock, ChartPro or CSV" "F1 did not show the installed help"
keys Escape
expect_gone "MetaStock, ChartPro or CSV" "the help did not close"
keys q
expect "^rc=0" "kel did not end with 0"

# Uninstall removes every file and every folder that install made, and
# nothing else.
sh "$installer" uninstall record >uninstall.out 2>&1 || fail "uninstall failed: $(cat uninstall.out)"
[ "$(cd root && find . | sort | tr '\n' ' ')" = ". ./usr ./usr/bin ./usr/bin/other " ] ||
    fail "left after uninstall: $(cd root && find . | sort)"
[ ! -e record ] || fail "the record stays after uninstall"
sh "$installer" uninstall record >again.out 2>&1 && fail "a second uninstall claims success"
grep -q "nothing is recorded as installed" again.out || fail "second uninstall: $(cat again.out)"

# A destination under a regular file cannot be made (also as root).
touch plainfile
if sh "$installer" install "$build" record2 plainfile /usr >bad.out 2>&1; then
    fail "install under a file claims success"
fi
grep -q "Not a directory" bad.out || fail "no system message: $(cat bad.out)"
[ -f plainfile ] && [ ! -s plainfile ] || fail "the file was changed"
sh "$installer" install "$build" record2 root usr >relative.out 2>&1 && fail "a relative prefix is taken"
grep -q "PREFIX must be an absolute path" relative.out || fail "relative prefix: $(cat relative.out)"
[ ! -e record2 ] || fail "a refused install left a record"
# Half way: bin/ can be written but share/kel is a file; what was copied
# before the failure is taken away again.
mkdir -p half/usr/share
touch half/usr/share/kel
if sh "$installer" install "$build" record3 half /usr >half.out 2>&1; then
    fail "install over a file share/kel claims success"
fi
grep -q "File exists\|Not a directory" half.out || fail "no system message: $(cat half.out)"
[ "$(cd half && find . | sort | tr '\n' ' ')" = ". ./usr ./usr/share ./usr/share/kel " ] ||
    fail "left after the failed install: $(cd half && find . | sort)"
ls "$build" | grep -q "install-stage" && fail "a staging folder stays in the build"

finish "install ok"
