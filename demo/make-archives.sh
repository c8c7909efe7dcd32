#!/bin/bash
# Builds the archives of the QIV demo product from generated content and
# writes the manifest the installer dialogs read.
# Usage: make-archives.sh ARCHIVEDIR MANIFEST (archive paths in the manifest
# are written as ../archives/NAME, relative to the setup folder)
# The manifest holds one line per archive:
#   component  archive-path-relative-to-setup  entries  kilobytes
# "entries" is the number of lines the unpack program prints for that
# archive (one per archive member), "kilobytes" the unpacked size; then the
# product's version and its configuration files (paths in the installation),
# which an installation over an edited copy keeps:
#   version  VERSION
#   config   PATH
# and a row saying that the unpack programs can unpack only some members
# (QIV_UNPACK_MEMBERS, see README.md):
#   members  yes
# QIV_DEMO_VERSION sets the version (default 1.0).
set -eu -o pipefail
archdir=$1
manifest=$2
stage=$(mktemp -d "${TMPDIR:-/tmp}/qivdemo.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -p "$archdir"

# filler N TEXT: N lines of text, so files have some body.
filler() {
    local i
    for ((i = 0; i < $1; i++)); do
        printf '%s line %d: the quick render of a lazy teapot\n' "$2" "$i"
    done
}

# tree ROOT DIRS FILES PREFIX EXT: DIRS directories of FILES files each.
tree() {
    local root=$1 dirs=$2 files=$3 prefix=$4 ext=$5 d f path
    for ((d = 0; d < dirs; d++)); do
        printf -v path "%s/%s%02d" "$root" "$prefix" "$d"
        mkdir -p "$path"
        for ((f = 0; f < files; f++)); do
            printf -v path "%s/%s%02d/%s%03d.%s" "$root" "$prefix" "$d" "$prefix" "$f" "$ext"
            filler $(((d * 7 + f) % 23 + 2)) "$prefix $d/$f" >"$path"
        done
    done
}

# Core, part 1: programs and libraries.
c1=$stage/core1
mkdir -p "$c1/bin" "$c1/lib/qiv/modules" "$c1/etc"
{
    echo "# Render manager settings of the QIV demo product."
    echo "workers = 4"
    echo "log_level = info"
} >"$c1/etc/rendermanager.conf"
for p in qivrender qivrendermanager qivview qivconvert; do
    printf '#!/bin/sh\necho "%s (QIV demo product) $*"\n' "$p" >"$c1/bin/$p"
    chmod 755 "$c1/bin/$p"
done
tree "$c1/lib/qiv/modules" 30 50 mod so

# Core, part 2: shaders and shared data.
c2=$stage/core2
mkdir -p "$c2/share/qiv/shaders" "$c2/share/qiv/textures"
tree "$c2/share/qiv/shaders" 20 40 shader glsl
tree "$c2/share/qiv/textures" 10 30 tex ppm

# Stand-alone renderer.
sa=$stage/sa
mkdir -p "$sa/sa/bin" "$sa/sa/lib"
printf '#!/bin/sh\necho "qivrender-sa (QIV demo product) $*"\n' >"$sa/sa/bin/qivrender-sa"
chmod 755 "$sa/sa/bin/qivrender-sa"
tree "$sa/sa/lib" 12 50 salib so

# Demo scenes.
dm=$stage/demos
mkdir -p "$dm/demos"
tree "$dm/demos" 16 25 scene qsc

# Tutorials.
tu=$stage/tutorials
mkdir -p "$tu/tutorials"
tree "$tu/tutorials" 12 25 lesson txt

: >"$manifest.tmp"
pack() {
    local component=$1 src=$2 name=$3 entries kb
    tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@1767225600 \
        -C "$src" -cf "$archdir/$name" $(cd "$src" && ls -A)
    entries=$(tar -tf "$archdir/$name" | wc -l)
    kb=$(du -sk "$src" | awk '{print $1}')
    printf '%-10s ../archives/%-16s %6d %8d\n' "$component" "$name" "$entries" "$kb" >>"$manifest.tmp"
}
pack core "$c1" core1.tar
pack core "$c2" core2.tar
pack sa "$sa" sarender.tar
pack demos "$dm" demos.tar
pack tutorials "$tu" tutorials.tar
{
    echo "# QIV demo product: component, archive (relative to the setup folder),"
    echo "# lines its unpack program prints, unpacked kilobytes."
    cat "$manifest.tmp"
    printf 'version    %s\n' "${QIV_DEMO_VERSION:-1.0}"
    echo "config     qiv.env"
    echo "config     etc/rendermanager.conf"
    echo "members    yes"
} >"$manifest"
rm -f "$manifest.tmp"
