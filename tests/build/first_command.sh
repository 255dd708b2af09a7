#!/usr/bin/env bash
# The README's first command, exactly as README.md gives it, in a fresh copy
# of the sources, compiled against the C library headers of Debian 12 as
# released (libc6-dev from the release archive, not its later updates),
# whatever the machine has installed. A C++ declaration of a C call that
# leans on a header's linkage markers links a name that does not exist
# where the released header lacks them. What the command prints last must be
# the output README.md shows for it.
#
#   QUENVAR_LIBC_DEB   a libc6-dev package file to build against instead of
#                      Debian 12's (e.g. libc6-dev_2.36-9+deb12u14_amd64.deb)
#   QUENVAR_KEEP       keep the work folder (its path is printed)
set -euo pipefail
cd "$(dirname "$0")/../.."

# The first indented line of README.md that starts with cmake.
command=$(sed -n 's/^    \(cmake .*\)$/\1/p' README.md | head -n 1)
if [[ -z $command ]]; then
    echo "README.md gives no build command" >&2
    exit 1
fi
shown=$(python3 tests/docs/check_docs.py . --shown-output)

work=$(mktemp -d "${TMPDIR:-/tmp}/quenvar-first.XXXXXX")
if [[ -z ${QUENVAR_KEEP:-} ]]; then
    trap 'rm -rf "$work"' EXIT
else
    echo "work folder: $work"
fi

deb=${QUENVAR_LIBC_DEB:-}
if [[ -z $deb ]]; then
    # apt-get download needs no root; /bookworm picks the release archive.
    (cd "$work" && apt-get download -q libc6-dev/bookworm)
    deb=$(echo "$work"/libc6-dev_*.deb)
fi
dpkg-deb -x "$deb" "$work/libc"

# The compiler's own search list, with the released C library's folders
# ahead of the installed ones (the kernel's headers and every other
# package's stay where they are). -isystem alone would put them before the
# C++ library's, whose #include_next would then reach the installed C
# library.
compiler=${CXX:-g++}
flags=(-nostdinc)
while read -r dir; do
    case $dir in
    /usr/include | /usr/include/"$("$compiler" -dumpmachine)")
        flags+=(-isystem "$work/libc$dir") ;;
    esac
    flags+=(-isystem "$dir")
done < <("$compiler" -xc++ -E -v /dev/null 2>&1 |
         sed -n '/^#include <\.\.\.> search starts here:/,/^End of search list\./{//!p}')

# The sources as they stand, without any build folder.
mkdir "$work/source"
tar -c --exclude=./build --exclude=./.git . | tar -x -C "$work/source"

echo "$command"
echo "(against $(dpkg-deb -f "$deb" Package Version | paste -sd' '))"
cd "$work/source"
CXX=$compiler CXXFLAGS="${flags[*]}" bash -c "$command" | tee "$work/printed"
printed=$(tail -n "$(wc -l <<<"$shown")" "$work/printed")
if [[ $printed != "$shown" ]]; then
    printf 'The command ends with\n%s\nwhere README.md shows\n%s\n' "$printed" "$shown" >&2
    exit 1
fi
