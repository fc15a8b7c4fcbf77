#!/bin/bash
# build_deps.sh SOURCES WORK PREFIX JOBS - zlib, libpng, FreeType, HarfBuzz, FriBidi and libdeflate as
# static WebAssembly libraries in PREFIX, built with emcc from the Debian source packages in SOURCES
# (fetch_sources.sh) with Debian's patches applied. PREFIX/build-key names what they were built from
# (the .dsc files, this script, emcc's version and the flags); when it matches, nothing is rebuilt.
# The libraries come out the same bytes whatever the folder or the job count.
set -euo pipefail
sources=${1:?usage: build_deps.sh SOURCES WORK PREFIX JOBS}
work=${2:?}
prefix=${3:?}
jobs=${4:-2}
here=$(cd "$(dirname "$0")" && pwd)

# The flags every library is compiled with. -Oz: the smallest code; the engine is small beside them.
lib_flags="-Oz -DNDEBUG"
# emcc's -Oz stops inlining, which leaves HarfBuzz's header-only C++ twice the size (and ~160 KB of
# function names of its unused trace helpers); this flag, after emcc's own, brings inlining back.
harfbuzz_flags="$lib_flags -finline-functions"

# emcc's JS optimizer is run by the node on PATH, which need not be Debian's: point it at Debian's modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS PKG_CONFIG_PATH || true

dsc_of() {
    local package=$1 version
    version=$(awk -v p="$package" '$1 == p { print $2 }' "$here/versions.txt")
    echo "$sources/${package}_${version#*:}.dsc"
}
packages=(zlib libpng1.6 freetype harfbuzz fribidi libdeflate)

build_key() {
    {
        for package in "${packages[@]}"; do sha256sum < "$(dsc_of "$package")"; done
        sha256sum < "$0"
        emcc --version | head -n 1
        echo "$lib_flags | $harfbuzz_flags"
    } | sha256sum | cut -d' ' -f1
}
key=$(build_key)
if [ -f "$prefix/build-key" ] && [ "$(cat "$prefix/build-key")" = "$key" ]; then
    echo "web engine libraries: up to date in $prefix"
    exit 0
fi

rm -rf "$work" "$prefix"
mkdir -p "$work/logs" "$work/src" "$prefix/lib" "$prefix/include"

# Runs one library's build with its output in a log, shown only when it fails; says how long it took.
# The step runs in the background and is waited for, so that errexit holds inside it.
timed() {
    local name=$1 started=$EPOCHREALTIME
    shift
    "$@" > "$work/logs/$name.log" 2>&1 &
    if ! wait $!; then
        tail -n 40 "$work/logs/$name.log"
        echo "web engine libraries: $name failed, see $work/logs/$name.log"
        exit 1
    fi
    printf 'web engine libraries: %-10s %5.1f s\n' "$name" "$(echo "$EPOCHREALTIME - $started" | bc)"
}

unpack() { dpkg-source --no-check -x "$(dsc_of "$1")" "$work/src/$2"; }
unpack_all() {
    unpack zlib zlib && unpack libpng1.6 libpng && unpack freetype freetype && unpack harfbuzz harfbuzz &&
        unpack fribidi fribidi && unpack libdeflate libdeflate
}

cmake_common=(-G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=$lib_flags"
    "-DCMAKE_CXX_FLAGS_RELEASE=$lib_flags" "-DCMAKE_INSTALL_PREFIX=$prefix"
    # Emscripten's toolchain looks for packages only under its sysroot and these roots.
    "-DCMAKE_FIND_ROOT_PATH=$prefix" -DBUILD_SHARED_LIBS=OFF)

# zlib's CMake build names a resource file the +dfsg tarball lacks: its configure script instead.
zlib() {
    cd "$work/src/zlib"
    CFLAGS="$lib_flags" emconfigure ./configure --static --prefix="$prefix"
    emmake make -j"$jobs" libz.a
    emmake make install
}

libpng() {
    emcmake cmake -S "$work/src/libpng" -B "$work/build/libpng" "${cmake_common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
        -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF "-DZLIB_LIBRARY=$prefix/lib/libz.a" "-DZLIB_INCLUDE_DIR=$prefix/include"
    cmake --build "$work/build/libpng" -j"$jobs"
    cmake --install "$work/build/libpng"
}

# FreeType with libpng for colour emoji strikes (as Debian's), without its other optional libraries. Its options header still asks for zlib support, which
# compiles FreeType's own zlib copy, whose symbols clash with libz: that line is turned off.
# Only the modules of outline fonts (TrueType, OpenType with CFF, Type 1), the grey and the one-bit
# rasterisers and the auto-hinter are registered, so no other driver is linked in.
# Its smooth rasteriser flattens curves by DDA on x86-64 and by splitting elsewhere, so wasm32 would
# draw a few grey pixels differently from the native build: wasm takes the DDA path too.
freetype() {
    local src=$work/src/freetype
    sed -i 's|^#define FT_CONFIG_OPTION_USE_ZLIB|/* no FT_CONFIG_OPTION_USE_ZLIB */|' "$src/include/freetype/config/ftoption.h"
    grep -q '^#if FT_SSE2                || \\$' "$src/src/smooth/ftgrays.c"
    sed -i 's/^#if FT_SSE2                || \\$/#if FT_SSE2 || defined( __wasm__ ) || \\/' "$src/src/smooth/ftgrays.c"
    printf 'FT_USE_MODULE( %s )\n' 'FT_Module_Class, autofit_module_class' 'FT_Driver_ClassRec, tt_driver_class' \
        'FT_Driver_ClassRec, t1_driver_class' 'FT_Driver_ClassRec, cff_driver_class' \
        'FT_Module_Class, psaux_module_class' 'FT_Module_Class, psnames_module_class' \
        'FT_Module_Class, pshinter_module_class' 'FT_Module_Class, sfnt_module_class' \
        'FT_Renderer_Class, ft_smooth_renderer_class' 'FT_Renderer_Class, ft_raster1_renderer_class' \
        > "$src/include/freetype/config/ftmodule.h"
    emcmake cmake -S "$src" -B "$work/build/freetype" "${cmake_common[@]}" -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
        -DFT_REQUIRE_PNG=ON "-DPNG_LIBRARY=$prefix/lib/libpng16.a" "-DPNG_PNG_INCLUDE_DIR=$prefix/include" \
        "-DZLIB_LIBRARY=$prefix/lib/libz.a" "-DZLIB_INCLUDE_DIR=$prefix/include" -DFT_DISABLE_HARFBUZZ=ON \
        -DFT_DISABLE_BROTLI=ON
    cmake --build "$work/build/freetype" -j"$jobs"
    cmake --install "$work/build/freetype"
}

harfbuzz() {
    emcmake cmake -S "$work/src/harfbuzz" -B "$work/build/harfbuzz" "${cmake_common[@]}" \
        "-DCMAKE_CXX_FLAGS_RELEASE=$harfbuzz_flags" -DHB_HAVE_FREETYPE=ON -DHB_BUILD_SUBSET=OFF -DHB_HAVE_GLIB=OFF \
        -DHB_HAVE_ICU=OFF -DHB_HAVE_GOBJECT=OFF -DHB_BUILD_UTILS=OFF
    cmake --build "$work/build/harfbuzz" -j"$jobs"
    cmake --install "$work/build/harfbuzz"
}

# FriBidi builds with meson only; its table generators run on the build machine (gcc).
fribidi() {
    cat > "$work/emscripten.cross" <<EOF
[binaries]
c = 'emcc'
cpp = 'em++'
ar = 'emar'
ranlib = 'emranlib'
pkgconfig = 'pkg-config'
exe_wrapper = ['node', '--no-experimental-fetch']

[properties]
pkg_config_libdir = ['$prefix/lib/pkgconfig']

[host_machine]
system = 'emscripten'
cpu_family = 'wasm32'
cpu = 'wasm32'
endian = 'little'
EOF
    meson setup "$work/build/fribidi" "$work/src/fribidi" --cross-file "$work/emscripten.cross" --prefix="$prefix" \
        --libdir=lib -Dbuildtype=plain -Db_ndebug=true "-Dc_args=$lib_flags" -Ddefault_library=static -Ddocs=false
    ninja -C "$work/build/fribidi" -j"$jobs" lib/libfribidi.a
    meson install -C "$work/build/fribidi" --no-rebuild --tags devel
}

# libdeflate 1.14 has a plain Makefile; flags given on its command line come after its own -O2.
libdeflate() {
    cd "$work/src/libdeflate"
    emmake make -j"$jobs" libdeflate.a "CFLAGS=$lib_flags"
    install -m 644 libdeflate.a "$prefix/lib/"
    install -m 644 libdeflate.h "$prefix/include/"
}

started=$EPOCHREALTIME
timed unpack unpack_all
timed zlib zlib
timed libpng libpng
timed freetype freetype
timed harfbuzz harfbuzz
timed fribidi fribidi
timed libdeflate libdeflate
echo "$key" > "$prefix/build-key"
printf 'web engine libraries: built in %.1f s with %s jobs\n' "$(echo "$EPOCHREALTIME - $started" | bc)" "$jobs"
