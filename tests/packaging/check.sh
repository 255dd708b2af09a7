#!/usr/bin/env bash
# What a user of a release does, on a built tree:
#  - install into a temporary prefix and build the examples against that
#    install, with the shared and with the static library, and the C program
#    that loads the shared library with dlopen; each must print the
#    program's digests;
#  - build the three .deb packages, check their names, fields and files, and
#    run lintian on each (no errors allowed);
#  - as root: install them in order, build a program against the installed
#    shared library and run it, run the installed program, import the
#    installed Python module, and remove and purge them without a file left
#    behind;
#  - build the Windows .zip of each Windows build that exists (32-bit and
#    64-bit) and check its name and files.
#
#   bash tests/packaging/check.sh        (after cmake --workflow --preset release)
#
# QUENVAR_BUILD_DIR, QUENVAR_WINDOWS_BUILD_DIR and QUENVAR_WINDOWS64_BUILD_DIR
# override build/release, build/windows and build/windows64. Installing the packages needs root; without it that part is
# skipped, as is lintian where it is not installed.
set -uo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD
build_dir=${QUENVAR_BUILD_DIR:-build/release}
windows_build_dir=${QUENVAR_WINDOWS_BUILD_DIR:-build/windows}
windows64_build_dir=${QUENVAR_WINDOWS64_BUILD_DIR:-build/windows64}
version=$(sed -n 's/^project(Quenvar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}
architecture=$(dpkg --print-architecture 2>/dev/null)
triplet=$(gcc -print-multiarch 2>/dev/null)
# In the order they install: each needs only those before it. A tree that
# builds the Python module makes python3-quenvar as well.
packages=("libquenvar$major" libquenvar-dev quenvar)
if grep -q 'CPACK_DEBIAN_PYTHON3-QUENVAR_PACKAGE_NAME' "$build_dir/CPackConfig.cmake" 2>/dev/null; then
    packages+=(python3-quenvar)
fi

work=$(mktemp -d)
prefix=$work/prefix
debs_installed=0
cleanup() {
    # A failed run must not leave the packages on the machine.
    if ((debs_installed)); then
        dpkg --purge "${packages[@]}" >/dev/null 2>&1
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
        return 1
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

# same_digests_as_program PROGRAM [ARGUMENT AFTER THE TEXT]
same_digests_as_program() {
    local program=$1 text expected actual
    shift
    for text in "${texts[@]}"; do
        expected=$(printf %s "$text" | "$quenvar" --short) || return 1
        actual=$("$program" "$text" "$@") || return 1
        if [[ $actual != "$expected" ]]; then
            echo "text '$text': $program printed '$actual', quenvar --short '$expected'"
            return 1
        fi
    done
    [[ ${#expected} == 96 ]] || { echo "unexpected digest text '$expected'"; return 1; }
}

# links_shared_library PROGRAM yes|no: whether libquenvar.so.N is among its
# dependencies.
links_shared_library() {
    local needed
    needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    echo "$1 needs: $(tr '\n' ' ' <<<"$needed")"
    if [[ $2 == yes ]]; then
        grep -qx "libquenvar.so.$major" <<<"$needed"
    else
        ! grep -q libquenvar <<<"$needed"
    fi
}

install_into_prefix() {
    cmake --install "$build_dir" --prefix "$prefix" || return 1
    libdir=$prefix/lib/$triplet
    [[ -n $triplet && -d $libdir ]] || libdir=$prefix/lib
    local file
    for file in bin/quenvar share/man/man1/quenvar.1.gz share/doc/quenvar/README.md share/doc/quenvar/LICENSE \
                include/quenvar/{hash,engine,encode,list,quenvar,version,export}.h; do
        [[ -f $prefix/$file ]] || { echo "missing $file"; return 1; }
    done
    for file in libquenvar.a "libquenvar.so.$version" pkgconfig/quenvar.pc cmake/Quenvar/QuenvarConfig.cmake \
                cmake/Quenvar/quenvar-config.cmake; do
        [[ -f $libdir/$file ]] || { echo "missing $libdir/$file"; return 1; }
    done
    [[ $(readlink "$libdir/libquenvar.so") == "libquenvar.so.$major" &&
       $(readlink "$libdir/libquenvar.so.$major") == "libquenvar.so.$version" ]] ||
        { ls -l "$libdir"; return 1; }
    local soname
    soname=$(readelf -d "$libdir/libquenvar.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [[ $soname == "libquenvar.so.$major" ]] || { echo "SONAME '$soname'"; return 1; }
    # The Debian files are for the packages alone.
    [[ ! -e $prefix/share/doc/libquenvar$major && ! -e $prefix/share/doc/quenvar/copyright ]] ||
        { echo "Debian files in a plain install"; return 1; }
    quenvar=$prefix/bin/quenvar
}

# The install must stand on its own: the build tree is moved out of reach by
# installing into a prefix and building each example in a folder of its own.
# cpp_example DIR yes|no [CMAKE ARGUMENTS]
cpp_example() {
    local dir=$work/$1 shared=$2
    shift 2
    cmake -S examples/cpp -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" &&
        cmake --build "$dir" &&
        links_shared_library "$dir/digest_cpp" "$shared" &&
        same_digests_as_program "$dir/digest_cpp"
}

# find_package(quenvar), in lower case, finds the same package; here it gives
# the static library, asked for as its component.
lower_case_package() {
    local dir=$work/cpp-lower-case
    mkdir -p "$dir/source" && cat >"$dir/source/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(lower_case_package LANGUAGES CXX)
find_package(quenvar $major CONFIG REQUIRED COMPONENTS static)
add_executable(digest_cpp "$source_dir/examples/cpp/main.cpp")
target_link_libraries(digest_cpp PRIVATE Quenvar::quenvar)
EOF
    cmake -S "$dir/source" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" &&
        cmake --build "$dir" &&
        links_shared_library "$dir/digest_cpp" no &&
        same_digests_as_program "$dir/digest_cpp"
}

# c_example DIR yes|no [MAKE ARGUMENTS]
c_example() {
    local dir=$work/$1 shared=$2
    shift 2
    mkdir -p "$dir" &&
        make -C "$dir" -f "$source_dir/examples/c/Makefile" "$@" &&
        links_shared_library "$dir/digest_c" "$shared" &&
        same_digests_as_program "$dir/digest_c"
}

prefix_examples() {
    export PKG_CONFIG_PATH=$libdir/pkgconfig
    check "C++ example (find_package), shared library" cpp_example cpp-shared yes -DCMAKE_PREFIX_PATH="$prefix"
    check "C++ example (find_package), static library" cpp_example cpp-static no -DCMAKE_PREFIX_PATH="$prefix" \
        -DQuenvar_SHARED_LIBS=OFF
    check "C++ program (find_package(quenvar), lower case), static library" lower_case_package
    LD_LIBRARY_PATH=$libdir check "C example (pkg-config), shared library" c_example c-shared yes
    check "C example (pkg-config --static), static library" c_example c-static no LINK=static digest_c
    check "C program that loads libquenvar.so.$major with dlopen" \
        same_digests_as_program "$work/c-shared/digest_dlopen" "$libdir/libquenvar.so.$major"
    unset PKG_CONFIG_PATH
}

man_page_renders() {
    command -v groff >/dev/null || { echo "groff is not installed"; return 1; }
    zcat "$prefix/share/man/man1/quenvar.1.gz" | groff -man -Tutf8 -ww >/dev/null 2>"$work/groff.err" || return 1
    [[ ! -s $work/groff.err ]] || { cat "$work/groff.err"; return 1; }
}

deb_file() {
    echo "$build_dir/packages/${1}_${version}_${architecture}.deb"
}

# field PACKAGE FIELD
field() {
    dpkg-deb -f "$(deb_file "$1")" "$2"
}

build_debs() {
    rm -f "$build_dir"/packages/*.deb
    (cd "$build_dir" && cpack -G DEB) || return 1
    local made expected p
    made=$(cd "$build_dir/packages" && ls -- *.deb | sort | tr '\n' ' ')
    expected=$(for p in "${packages[@]}"; do basename "$(deb_file "$p")"; done | sort | tr '\n' ' ')
    [[ $made == "$expected" ]] || { echo "made: $made; expected: $expected"; return 1; }
    for p in "${packages[@]}"; do
        dpkg-deb -I "$(deb_file "$p")"
        [[ $(field "$p" Package) == "$p" && $(field "$p" Version) == "$version" &&
           $(field "$p" Architecture) == "$architecture" ]] || return 1
        [[ $(field "$p" Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || { echo "$p: maintainer"; return 1; }
    done
}

# The dependencies between the packages, and on the C++ runtime from the links.
deb_dependencies() {
    local lib=${packages[0]}
    [[ $(field libquenvar-dev Depends) == "$lib (= $version)" ]] || { field libquenvar-dev Depends; return 1; }
    grep -q 'libstdc++6' <<<"$(field "$lib" Depends)" || { field "$lib" Depends; return 1; }
    grep -q 'libstdc++6' <<<"$(field quenvar Depends)" || { field quenvar Depends; return 1; }
    # The program links the archive: it stands without the shared library.
    ! grep -q libquenvar <<<"$(field quenvar Depends)" || { field quenvar Depends; return 1; }
    # Only quenvar.cluster needs Dask: the module installs without it.
    if [[ " ${packages[*]} " == *" python3-quenvar "* ]]; then
        [[ $(field python3-quenvar Suggests) == python3-distributed ]] || { field python3-quenvar Suggests; return 1; }
        ! grep -q distributed <<<"$(field python3-quenvar Depends)" || { field python3-quenvar Depends; return 1; }
    fi
    dpkg-deb --ctrl-tarfile "$(deb_file "$lib")" | tar -xO ./shlibs | tee /dev/stderr |
        grep -qx "libquenvar $major $lib (>= $version)"
}

# deb_holds PACKAGE PATH...: each path (a regular file or a link) in the package.
deb_holds() {
    local package=$1 contents path
    shift
    contents=$(dpkg-deb -c "$(deb_file "$package")" | awk '{print $6}')
    for path in "$@"; do
        grep -qx "\./${path#/}" <<<"$contents" || { echo "$package lacks $path"; echo "$contents"; return 1; }
    done
}

deb_files() {
    local lib=${packages[0]} libdir=/usr/lib/$triplet p
    deb_holds quenvar /usr/bin/quenvar /usr/share/man/man1/quenvar.1.gz &&
        deb_holds "$lib" "$libdir/libquenvar.so.$major" "$libdir/libquenvar.so.$version" &&
        deb_holds libquenvar-dev "$libdir/libquenvar.so" "$libdir/libquenvar.a" "$libdir/pkgconfig/quenvar.pc" \
            "$libdir/cmake/Quenvar/"{QuenvarConfig,quenvar-config}.cmake \
            /usr/include/quenvar/{hash,engine,encode,list,quenvar,version,export}.h ||
        return 1
    if [[ " ${packages[*]} " == *" python3-quenvar "* ]]; then
        deb_holds python3-quenvar /usr/lib/python3/dist-packages/quenvar/{__init__.pyi,py.typed,cluster/__init__.py,cluster/__main__.py} ||
            return 1
    fi
    for p in "${packages[@]}"; do
        deb_holds "$p" "/usr/share/doc/$p/copyright" "/usr/share/doc/$p/changelog.gz" || return 1
        dpkg-deb --fsys-tarfile "$(deb_file "$p")" | tar -xO "./usr/share/doc/$p/copyright" >"$work/copyright"
        head -1 "$work/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
            grep -qx 'License: Expat' "$work/copyright" && grep -q 'Permission is hereby granted' "$work/copyright" ||
            { cat "$work/copyright"; return 1; }
    done
    # Only the shared library lives in the library package.
    ! dpkg-deb -c "$(deb_file "$lib")" | grep -E '\.a$|/include/|libquenvar\.so$'
}

# Warnings and notes are shown; an error fails.
lintian_has_no_errors() {
    local p status=0
    for p in "${packages[@]}"; do
        echo "lintian $(basename "$(deb_file "$p")"):"
        lintian --fail-on error --display-info "$(deb_file "$p")" >"$work/lintian.log" 2>&1 || status=1
        grep -v 'root privileges' "$work/lintian.log"
    done
    return $status
}

none_installed() {
    local p
    for p in "${packages[@]}"; do
        if dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
            echo "$p is installed already: remove it first"
            return 1
        fi
    done
}

install_debs() {
    local p
    debs_installed=1
    for p in "${packages[@]}"; do
        dpkg -i "$(deb_file "$p")" || return 1
    done
    for p in "${packages[@]}"; do
        dpkg -L "$p"
    done >"$work/deb-files" || return 1
}

installed_program_runs() {
    local screen
    screen=$(/usr/bin/quenvar --version) || return 1
    echo "$screen"
    grep -q "^Quenvar v$major\.00-0" <<<"$screen" || return 1
    PATH=/usr/bin:/bin quenvar --self-test
}

# A program built against the installed packages alone: no search path, no
# prefix; it must need libquenvar.so.N and find it where the package put it.
installed_consumers() {
    quenvar=/usr/bin/quenvar
    c_example c-installed yes || return 1
    # (/lib is /usr/lib on a merged-/usr system.)
    ldd "$work/c-installed/digest_c" | tee /dev/stderr |
        grep -qE "libquenvar\.so\.$major => (/usr)?/lib/$triplet/libquenvar\.so\.$major " || return 1
    cpp_example cpp-installed yes || return 1
    same_digests_as_program "$work/c-installed/digest_dlopen"
}

python_modules=/usr/lib/python3/dist-packages

# dpkg -i compiled the Python modules, as Debian's Python packages are.
installed_python_module_compiled() {
    local compiled
    compiled=$(find "$python_modules/quenvar" -name '*.pyc')
    echo "compiled on install: $compiled"
    grep -q "/quenvar/cluster/__pycache__/__init__\.cpython-.*\.pyc$" <<<"$compiled"
}

# The installed Python module, from Debian's interpreter and its own folder,
# imported as root, which writes what was not compiled yet (quenvar.cluster
# too where Dask's distributed is installed, since it imports that first).
installed_python_module() {
    local expected actual
    expected=$(printf abc | /usr/bin/quenvar --short --lower-case) || return 1
    actual=$(cd / && env -u PYTHONPATH -u PYTHONDONTWRITEBYTECODE /usr/bin/python3 -c \
        'import quenvar; print(quenvar.__file__); print(quenvar.new(b"abc").hexdigest())') || return 1
    echo "$actual"
    [[ $(head -1 <<<"$actual") == "$python_modules"/quenvar/__init__.*.so &&
       $(tail -1 <<<"$actual") == "$expected" ]] || return 1
    if /usr/bin/python3 -c 'import distributed' 2>/dev/null; then
        (cd / && env -u PYTHONPATH -u PYTHONDONTWRITEBYTECODE /usr/bin/python3 -c 'import quenvar.cluster.run') || return 1
    fi
}

# no_python_module_left WHEN: nothing of the package quenvar in the folder of
# Debian's Python modules.
no_python_module_left() {
    local left
    left=$(find "$python_modules" -maxdepth 1 -name 'quenvar*')
    [[ -z $left ]] || { echo "$1, left in $python_modules:"; find $left; return 1; }
}

# Removed first, then purged, as a user would; after either, no file of the
# packages is left.
remove_debs() {
    local index left=0
    for ((index = ${#packages[@]} - 1; index >= 0; --index)); do
        dpkg --remove "${packages[index]}" || return 1
    done
    no_python_module_left "after dpkg --remove" || left=1
    for ((index = ${#packages[@]} - 1; index >= 0; --index)); do
        dpkg --purge "${packages[index]}" || return 1
    done
    debs_installed=0
    no_python_module_left "after dpkg --purge" || left=1
    local file
    while read -r file; do
        if [[ -f $file || -L $file ]]; then
            echo "left behind: $file"
            left=1
        fi
    done <"$work/deb-files"
    ((left == 0))
}

# crlf_text FILE: a text whose every line ends with CR LF.
crlf_text() {
    [[ -s $1 ]] && ! grep -qv $'\r$' "$1" && [[ $(tail -c 2 "$1" | od -An -c | tr -d ' ') == '\r\n' ]] ||
        { echo "$1 is not CR LF text"; return 1; }
}

# windows_zip BUILD_DIR win32|win64 OBJDUMP PE_FORMAT
windows_zip() {
    local build=$1 kind=$2 objdump=$3 pe_format=$4
    rm -f "$build"/packages/quenvar-*.zip
    (cd "$build" && cpack -G ZIP) || return 1
    local zip
    zip=$(ls "$build"/packages/quenvar-*.zip) || return 1
    [[ $zip == "$build/packages/quenvar-$version-$kind.zip" ]] || { echo "made $zip"; return 1; }
    unzip -l "$zip"
    # Exactly the three files.
    [[ $(unzip -Z1 "$zip" | grep -v '/$' | sed 's|.*/||' | sort | tr '\n' ' ') == "LICENSE.txt README.txt quenvar.exe " ]] ||
        return 1
    local unpacked=$work/zip-$kind
    mkdir -p "$unpacked" && unzip -q -j "$zip" -d "$unpacked" || return 1
    crlf_text "$unpacked/README.txt" && crlf_text "$unpacked/LICENSE.txt" || return 1
    cmp <(tr -d '\r' <"$unpacked/LICENSE.txt") LICENSE || return 1
    # The README tells which of the two zips to choose.
    grep -q "quenvar-$version-win64.zip" "$unpacked/README.txt" &&
        grep -q "quenvar-$version-win32.zip" "$unpacked/README.txt" || { echo "README.txt names not both zips"; return 1; }
    # The program for its processor, stripped of its debug sections, and
    # loading only the system's DLLs, since the zip holds none.
    command -v "$objdump" >/dev/null || { echo "no $objdump"; return 1; }
    local sections dlls
    sections=$("$objdump" -h "$unpacked/quenvar.exe") || return 1
    grep -q "file format $pe_format" <<<"$sections" || { head -3 <<<"$sections"; return 1; }
    ! grep -E '\.debug_' <<<"$sections" || { echo "debug sections left"; return 1; }
    dlls=$("$objdump" -p "$unpacked/quenvar.exe" | sed -n 's/^\s*DLL Name: //p')
    echo "imports: $dlls"
    ! grep -qiv -E '^(msvcrt|kernel32|user32|advapi32|shell32|ntdll)\.dll$' <<<"$dlls"
}

# check_windows_zip BUILD_DIR win32|win64 OBJDUMP PE_FORMAT
check_windows_zip() {
    if [[ -f $1/app/quenvar.exe ]]; then
        check "cpack -G ZIP makes quenvar-$version-$2.zip: quenvar.exe without debug sections, README.txt and LICENSE.txt in CR LF" \
            windows_zip "$@"
    else
        skip "no Windows build in $1"
    fi
}

[[ -x $build_dir/app/quenvar ]] || { echo "FAILED: no program in $build_dir: build it first"; exit 1; }
[[ -n $version && -n $architecture && -n $triplet ]] ||
    { echo "FAILED: version '$version', architecture '$architecture', triplet '$triplet'"; exit 1; }

check "cmake --install into a temporary prefix" install_into_prefix || finish
prefix_examples
check "manual page renders without warnings" man_page_renders

if check "cpack -G DEB builds ${packages[*]} $version" build_debs; then
    check "the packages' dependencies" deb_dependencies
    check "the packages' files" deb_files
    if command -v lintian >/dev/null; then
        check "lintian reports no errors" lintian_has_no_errors
    else
        skip "lintian is not installed"
    fi
    if ((EUID != 0)); then
        skip "installing the packages needs root"
    elif check "none of the packages is installed yet" none_installed; then
        if check "dpkg -i installs ${packages[*]} in that order" install_debs; then
            check "the installed quenvar prints its version and passes its self-test" installed_program_runs
            check "programs built against the installed library need libquenvar.so.$major and run" installed_consumers
            if [[ " ${packages[*]} " == *" python3-quenvar "* ]]; then
                check "dpkg -i compiles the Python modules" installed_python_module_compiled
                check "the installed Python module imports as root and gives the program's digest" \
                    installed_python_module
            fi
        fi
        check "dpkg --remove, then --purge, leave no file" remove_debs
    fi
fi

check_windows_zip "$windows_build_dir" win32 i686-w64-mingw32-objdump pei-i386
check_windows_zip "$windows64_build_dir" win64 x86_64-w64-mingw32-objdump pei-x86-64
finish
