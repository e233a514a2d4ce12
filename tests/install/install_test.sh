#!/bin/sh
# Installs the built toolkit into a temporary prefix and builds two small projects of someone
# else's against it, one through find_package(Q8Toolkit) and one through pkg-config, then runs
# them. Arguments: the build folder, the source folder of this test, a scratch folder.
set -eu
build=$1
here=$2
scratch=$3

rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"

# The Designer plugin lands in Qt's plugin folder under the prefix.
plugin=$(find "$prefix" -name libW5ControlsDesigner.so -path '*plugins/designer/*')
[ -n "$plugin" ] || { echo "Designer plugin not installed under $prefix/.../plugins/designer"; exit 1; }

# The updater's menu entry and icons in the places desktops look.
for f in share/applications/q8firmwareupdater.desktop \
         share/icons/hicolor/scalable/apps/q8firmwareupdater.svg \
         share/icons/hicolor/256x256/apps/q8firmwareupdater.png \
         share/icons/hicolor/48x48/apps/q8firmwareupdater.png; do
    [ -s "$prefix/$f" ] || { echo "missing: $prefix/$f"; exit 1; }
done
grep -qx 'Icon=q8firmwareupdater' "$prefix/share/applications/q8firmwareupdater.desktop"
grep -qx 'Exec=Q8FirmwareUpdater' "$prefix/share/applications/q8firmwareupdater.desktop"
[ -x "$prefix/bin/Q8FirmwareUpdater" ] || { echo "the entry's program is not installed"; exit 1; }

# CMake package. Only the temporary prefix may provide the toolkit.
cmake -S "$here/consumer" -B "$scratch/cmake-consumer" -G Ninja \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$scratch/cmake-consumer.log"
cmake --build "$scratch/cmake-consumer" >>"$scratch/cmake-consumer.log"
LD_LIBRARY_PATH="$prefix/lib" "$scratch/cmake-consumer/q8_consumer"
LD_LIBRARY_PATH="$prefix/lib" QT_QPA_PLATFORM=offscreen "$scratch/cmake-consumer/dial_consumer"

# pkg-config, with the installed files found through the prefix only.
export PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name q8factory.pc)")"
pkg-config --exists --print-errors "q8factory >= 1.12"
out=$scratch/pkgconfig-consumer
mkdir -p "$out"
cc -o "$out/q8_consumer" "$here/pkgconfig_consumer/main.c" \
   $(pkg-config --cflags --libs q8factory q8user)
LD_LIBRARY_PATH="$(pkg-config --variable=libdir q8user)" "$out/q8_consumer"
echo "installed toolkit builds and runs in both consumers"
