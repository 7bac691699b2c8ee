#!/bin/sh
# make install and make uninstall.
#
#   install.sh install BUILD RECORD DESTDIR PREFIX
#   install.sh uninstall RECORD
#
# install puts the files of the build under DESTDIR/PREFIX.  It first
# installs them into a staging folder of the build, and writes their list,
# with every folder the install is going to create, to RECORD before it
# copies anything: an install stopped half way is thus still recorded
# whole.  When a copy fails, the system's message is shown and every file
# of the list is removed again (a failed install over an older one leaves
# neither), so nothing is left half-installed.
# uninstall removes the recorded files, then the recorded folders that are
# left empty, then the record.
set -u

uninstall() {
    record=$1
    if [ ! -f "$record" ]; then
        echo "uninstall: nothing is recorded as installed ($record does not exist)" >&2
        return 1
    fi
    status=0
    # Files first, then the folders, deepest first, where nothing else lives.
    sed -n 's/^f //p' "$record" | {
        while IFS= read -r path; do
            rm -f -- "$path" || status=1
        done
        exit $status
    } || status=1
    sed -n 's/^d //p' "$record" | sort -r | while IFS= read -r dir; do
        rmdir -- "$dir" 2>/dev/null
    done
    [ $status -eq 0 ] && rm -f -- "$record"
    return $status
}

install_files() {
    build=$1 record=$2 destdir=$3 prefix=$4
    case $prefix in
        /*) ;;
        *) echo "install: PREFIX must be an absolute path, not '$prefix'" >&2; return 2 ;;
    esac
    root=${destdir%/}
    case $root in
        /* | "") ;;
        *) root=$PWD/$root ;;
    esac
    stage=$(mktemp -d "$build/install-stage.XXXXXX") || return 1
    trap 'rm -rf "$stage"' EXIT
    if ! DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null; then
        echo "install: the build in $build could not be staged" >&2
        return 1
    fi
    files=$(cd "$stage" && find . ! -type d | sed 's|^\.||' | sort)

    # The record: every file, and every folder that does not exist yet.
    mkdir -p "$(dirname "$record")" || return 1
    {
        echo "$files" | while IFS= read -r path; do
            echo "f $root$path"
            dir=$(dirname "$root$path")
            while [ -n "$dir" ] && [ "$dir" != / ] && [ ! -e "$dir" ]; do
                echo "d $dir"
                dir=$(dirname "$dir")
            done
        done | sort -u
    } >"$record.new" && mv -f "$record.new" "$record" || return 1

    copied=$(echo "$files" | {
        count=0
        while IFS= read -r path; do
            target=$root$path
            mkdir -p "$(dirname "$target")" || exit 1
            rm -f "$target" 2>/dev/null
            cp -P -p "$stage$path" "$target" || exit 1
            count=$((count + 1))
        done
        echo $count
    })
    if [ -z "$copied" ]; then
        echo "install: stopped; removing kel's files from $root$prefix again, so that nothing is left half-installed" >&2
        uninstall "$record"
        return 1
    fi
    echo "installed $copied files under $root$prefix (list in $record)"
}

case ${1:-} in
    install) shift; install_files "$@" ;;
    uninstall) shift; uninstall "$@" ;;
    *) echo "usage: install.sh install BUILD RECORD DESTDIR PREFIX | uninstall RECORD" >&2; exit 2 ;;
esac
