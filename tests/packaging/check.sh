#!/usr/bin/env bash
# What a user of a release does, on a built tree: install into a temporary
# prefix, build both examples against that install and compare their digests
# with the program's, render the manual page, build the .deb, install it with
# dpkg, run the program from it, remove it, and build the Windows .zip when a
# Windows build exists.
#
#   bash tests/packaging/check.sh        (after cmake --workflow --preset release)
#
# QUENVAR_BUILD_DIR and QUENVAR_WINDOWS_BUILD_DIR override build/release and
# build/windows. Installing the .deb needs root; without it that part is skipped.
set -uo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD
build_dir=${QUENVAR_BUILD_DIR:-build/release}
windows_build_dir=${QUENVAR_WINDOWS_BUILD_DIR:-build/windows}

work=$(mktemp -d)
prefix=$work/prefix
deb_installed=0
cleanup() {
    # A failed run must not leave the package on the machine.
    if ((deb_installed)); then
        dpkg -r quenvar >/dev/null 2>&1
    fi
    rm -rf "$work"
}
trap cleanup EXIT

passed=0 failed=0 skipped=0
check() {
    local name=$1
    shift
    if "$@" >"$work/last.log" 2>&1; then
        echo "ok: $name"
        passed=$((passed + 1))
    else
        echo "FAILED: $name"
        sed 's/^/    /' "$work/last.log"
        failed=$((failed + 1))
    fi
}
skip() {
    echo "skipped: $1"
    skipped=$((skipped + 1))
}
finish() {
    echo "packaging: $passed passed, $failed failed, $skipped skipped"
    ((failed == 0))
    exit
}

# Texts whose digests the examples and the program must agree on; the last
# one is UTF-8, so its bytes pass through arguments and pipes unchanged.
texts=("The quick brown fox jumps over the lazy dog" "" "Grüße, 世界")

same_digests_as_program() {
    local program=$1 text expected actual
    for text in "${texts[@]}"; do
        expected=$(printf %s "$text" | "$prefix/bin/quenvar" --short) || return 1
        actual=$("$program" "$text") || return 1
        if [[ $actual != "$expected" ]]; then
            echo "text '$text': $program printed '$actual', quenvar --short '$expected'"
            return 1
        fi
    done
    [[ ${#expected} == 96 ]] || { echo "unexpected digest text '$expected'"; return 1; }
}

install_into_prefix() {
    cmake --install "$build_dir" --prefix "$prefix" || return 1
    local file
    for file in bin/quenvar share/man/man1/quenvar.1 share/doc/quenvar/README.md share/doc/quenvar/LICENSE \
                include/quenvar/hash.h include/quenvar/encode.h include/quenvar/quenvar.h; do
        [[ -f $prefix/$file ]] || { echo "missing $file"; return 1; }
    done
    pc_file=$(find "$prefix" -name quenvar.pc) && [[ -n $pc_file ]] || { echo "missing quenvar.pc"; return 1; }
    config=$(find "$prefix" -name QuenvarConfig.cmake) && [[ -n $config ]] || { echo "missing QuenvarConfig.cmake"; return 1; }
    find "$prefix" -name libquenvar.a | grep -q . || { echo "missing libquenvar.a"; return 1; }
}

# The install must stand on its own: the build tree is moved out of reach by
# installing into a prefix and building each example in a folder of its own.
cpp_example() {
    cmake -S examples/cpp -B "$work/example-cpp" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$prefix" &&
        cmake --build "$work/example-cpp" &&
        same_digests_as_program "$work/example-cpp/digest_cpp"
}

c_example() {
    mkdir -p "$work/example-c" &&
        PKG_CONFIG_PATH=$(dirname "$pc_file") make -C "$work/example-c" -f "$source_dir/examples/c/Makefile" &&
        same_digests_as_program "$work/example-c/digest_c"
}

man_page_renders() {
    command -v groff >/dev/null || { echo "groff is not installed"; return 1; }
    groff -man -Tutf8 -ww "$prefix/share/man/man1/quenvar.1" >/dev/null 2>"$work/groff.err" || return 1
    [[ ! -s $work/groff.err ]] || { cat "$work/groff.err"; return 1; }
}

build_deb() {
    rm -f "$build_dir"/packages/quenvar_*.deb
    (cd "$build_dir" && cpack -G DEB) || return 1
    deb=$(ls "$build_dir"/packages/quenvar_*.deb) || return 1
    [[ $(dpkg-deb -f "$deb" Package) == quenvar && $(dpkg-deb -f "$deb" Version) == 2.0.0 ]] ||
        { dpkg-deb -f "$deb"; return 1; }
    local contents
    contents=$(dpkg-deb -c "$deb") || return 1
    grep -q ' ./usr/bin/quenvar$' <<<"$contents" || { echo "$contents"; return 1; }
}

install_deb() {
    dpkg -i "$deb" || return 1
    deb_installed=1
    dpkg -L quenvar >"$work/deb-files" || return 1
    grep -qx /usr/share/man/man1/quenvar.1 "$work/deb-files" || { echo "no manual page in the package"; return 1; }
}

installed_program_runs() {
    local version
    version=$(/usr/bin/quenvar --version) || return 1
    echo "$version"
    grep -q '^Quenvar v2\.00-0' <<<"$version" || return 1
    PATH=/usr/bin:/bin quenvar --self-test
}

remove_deb() {
    dpkg -r quenvar || return 1
    deb_installed=0
    local file left=0
    while read -r file; do
        if [[ -f $file || -L $file ]]; then
            echo "left behind: $file"
            left=1
        fi
    done <"$work/deb-files"
    ((left == 0))
}

windows_zip() {
    rm -f "$windows_build_dir"/packages/quenvar-*.zip
    (cd "$windows_build_dir" && cpack -G ZIP) || return 1
    local zip
    zip=$(ls "$windows_build_dir"/packages/quenvar-*.zip) || return 1
    unzip -l "$zip"
    # Exactly the three files, and the program as it was built.
    [[ $(unzip -Z1 "$zip" | grep -v '/$' | sed 's|.*/||' | sort | tr '\n' ' ') == "LICENSE README.md quenvar.exe " ]] ||
        return 1
    unzip -p "$zip" '*/quenvar.exe' | cmp - "$windows_build_dir/app/quenvar.exe" || return 1
    # The zip holds no DLL, so the program may load only the system's own.
    if command -v i686-w64-mingw32-objdump >/dev/null; then
        local dlls
        dlls=$(i686-w64-mingw32-objdump -p "$windows_build_dir/app/quenvar.exe" | sed -n 's/^\s*DLL Name: //p')
        echo "imports: $dlls"
        ! grep -qiv -E '^(msvcrt|kernel32|user32|advapi32|shell32|ntdll)\.dll$' <<<"$dlls" || return 1
    fi
}

[[ -x $build_dir/app/quenvar ]] || { echo "FAILED: no program in $build_dir: build it first"; exit 1; }

check "cmake --install into a temporary prefix" install_into_prefix
if ((failed)); then finish; fi
check "C++ example (find_package) prints the program's digests" cpp_example
check "C example (pkg-config) prints the program's digests" c_example
check "manual page renders without warnings" man_page_renders
check "cpack -G DEB builds quenvar 2.0.0" build_deb

if ((EUID != 0)); then
    skip "installing the .deb needs root"
elif [[ -n ${deb:-} ]]; then
    check "dpkg -i installs the package" install_deb
    if ((deb_installed)); then
        check "the installed quenvar prints its version and passes its self-test" installed_program_runs
        check "dpkg -r removes every file" remove_deb
    fi
fi

if [[ -f $windows_build_dir/app/quenvar.exe ]]; then
    check "cpack -G ZIP holds quenvar.exe, README.md and LICENSE" windows_zip
else
    skip "no Windows build in $windows_build_dir"
fi
finish
