#!/bin/sh
# The include rule between the layers, over the sources under SOURCE_DIR:
# common/ includes only common/; accounts/, packages/ and state/ only their
# own folder and common/; shell/ any of them. So nothing below the shell
# includes shell/, and no two modules know each other: where one must reach
# another, it declares a hook and the shell sets it.
# Prints each include that breaks the rule, as FILE:LINE, and exits 1.
set -eu
root=${1:?usage: check_includes.sh SOURCE_DIR}
cd "$root"
for layer in shell accounts packages state common; do
    [ -d "$layer" ] || { echo "no folder $layer/ under $root"; exit 2; }
done
find shell accounts packages state common -type f \
        \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.cc' -o -name '*.hpp' \) |
    LC_ALL=C sort | xargs awk '
function layer_of(path) {
    sub(/\/.*/, "", path)
    return path
}
# An include as a path from the source root: a bare name or a path with
# "." or ".." is taken from the including file folder, as the compiler
# tries first; any other path from the root, the include directory.
function from_root(file, name, quoted,    dir, n, parts, i, out, k) {
    if (quoted && (name !~ /\// || name ~ /^\.\.?\//)) {
        dir = file
        sub(/\/[^\/]*$/, "", dir)
        name = dir "/" name
    }
    n = split(name, parts, "/")
    k = 0
    for (i = 1; i <= n; i++) {
        if (parts[i] == "." || parts[i] == "") continue
        if (parts[i] == "..") { if (k > 0) k--; continue }
        out[++k] = parts[i]
    }
    name = ""
    for (i = 1; i <= k; i++) name = name (i > 1 ? "/" : "") out[i]
    return name
}
function allowed(from, to) {
    if (from == "shell") return 1
    return to == from || to == "common"
}
BEGIN {
    layers["shell"] = layers["accounts"] = layers["packages"] = layers["state"] = layers["common"] = 1
    bad = 0
}
/^[ \t]*#[ \t]*include[ \t]*["<]/ {
    text = $0
    sub(/^[ \t]*#[ \t]*include[ \t]*/, "", text)
    quoted = substr(text, 1, 1) == "\""
    name = substr(text, 2)
    sub(/[">].*/, "", name)
    from = layer_of(FILENAME)
    to = layer_of(from_root(FILENAME, name, quoted))
    if (!(to in layers) || allowed(from, to)) next
    if (to == "shell")
        why = "nothing below shell/ includes shell/"
    else if (from == "common")
        why = "common/ includes only common/"
    else
        why = from "/ includes only " from "/ and common/"
    printf "%s:%d: includes %s%s%s: %s\n", FILENAME, FNR, quoted ? "\"" : "<", name, quoted ? "\"" : ">", why
    bad = 1
}
END { exit bad }
' || { echo "include rule broken (see above)"; exit 1; }
echo "include rule holds"
