#!/usr/bin/env bash
# Checks what `cmake --install` and the desktop see of Tozelka: the desktop entry is valid, the
# MIME package maps sheets and tracks (in any case) to our types next to the system's own types
# (GPX keeps the system's application/gpx+xml, which the desktop entry names),
# and an install of the build puts exactly our files in place and touches no database.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR CMAKE. Exit 77 (skipped) when a tool is missing.
set -euo pipefail

src=$1 build=$2 cmake=$3
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v desktop-file-validate >/dev/null || skip "desktop-file-validate missing (desktop-file-utils)"
command -v update-mime-database >/dev/null || skip "update-mime-database missing (shared-mime-info)"
system_types=/usr/share/mime/packages/freedesktop.org.xml
[ -r "$system_types" ] || skip "$system_types missing (shared-mime-info)"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The desktop entry: not even a hint.
said=$(desktop-file-validate "$src/data/tozelka.desktop" 2>&1) || fail "desktop-file-validate: $said"
[ -z "$said" ] || fail "desktop-file-validate: $said"

# The file types, compiled with the system's types as a desktop would have them.
mkdir -p "$tmp/share/mime/packages"
cp "$system_types" "$tmp/share/mime/packages/"
cp "$src/data/tozelka-mime.xml" "$tmp/share/mime/packages/tozelka.xml"
XDG_DATA_DIRS="$tmp/share" update-mime-database "$tmp/share/mime" 2>"$tmp/mime.err" ||
    fail "update-mime-database: $(cat "$tmp/mime.err")"
! grep -i tozelka "$tmp/mime.err" || fail "update-mime-database complained about our package"

# Our globs as compiled: one plain line each, no flag (such as cs, case-sensitive).
ours=$(grep ':application/x-tozelka-' "$tmp/share/mime/globs2" | LC_ALL=C sort || true)
[ "$ours" = "50:application/x-tozelka-sheet:*.mem
50:application/x-tozelka-track:*.trk" ] || fail "our globs in globs2 are: $ours"

# Looks a name up in globs2 ("weight:type:glob[:flags]") as a desktop does for a plain '*.ext'
# glob: case-insensitive unless flagged cs; the heaviest glob wins; prints every type at that
# weight, so a tie with another type shows.
lookup() {
    awk -F: -v name="$1" '
        BEGIN { best = -1 }
        /^#/ || $3 !~ /^\*\.[^*?[]*$/ { next }
        {
            ext = substr($3, 2); cs = ($4 ~ /(^|,)cs(,|$)/)
            n = cs ? name : tolower(name); e = cs ? ext : tolower(ext)
            if (length(n) < length(e) || substr(n, length(n) - length(e) + 1) != e) next
            if ($1 + 0 > best) { best = $1 + 0; types = $2 }
            else if ($1 + 0 == best) types = types " " $2
        }
        END { print types }' "$tmp/share/mime/globs2"
}
for case in "523960.mem application/x-tozelka-sheet" "523960.MEM application/x-tozelka-sheet" \
            "walk.trk application/x-tozelka-track" "WALK.Trk application/x-tozelka-track" \
            "walk.gpx application/gpx+xml"; do
    set -- $case
    got=$(lookup "$1")
    [ "$got" = "$2" ] || fail "$1 is '$got' in globs2, expected $2"
done
# The same through GLib's own lookup, where it is installed (gio of libglib2.0-bin).
if command -v gio >/dev/null; then
    for case in "523960.mem application/x-tozelka-sheet 523960.mem" \
                "523960.MEM application/x-tozelka-sheet 523960.mem" \
                "walk.trk application/x-tozelka-track hakone_walk.trk" \
                "WALK.TRK application/x-tozelka-track hakone_walk.trk" \
                "walk.gpx application/gpx+xml hakone_walk.gpx"; do
        set -- $case
        cp "$src/samples/$3" "$tmp/$1"
        got=$(XDG_DATA_HOME="$tmp/share" XDG_DATA_DIRS="$tmp/share" \
              gio info -a standard::content-type "$tmp/$1" | sed -n 's/^ *standard::content-type: //p' || true)
        [ "$got" = "$2" ] || fail "gio says $1 is '$got', expected $2"
    done
fi

# A staged install of the build: exactly these files, and no database built beside them.
DESTDIR="$tmp/root" "$cmake" --install "$build" --prefix /usr >"$tmp/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$tmp/install.log")"
expected="usr/bin/tozelka
usr/bin/tozelka-batch
usr/lib/tozelka/libtozelka_drawing.so
usr/lib/tozelka/libtozelka_geotiff.so
usr/lib/tozelka/libtozelka_proj.so
usr/lib/tozelka/libtozelka_zip.so
usr/share/applications/tozelka.desktop
usr/share/icons/hicolor/48x48/apps/tozelka.png
usr/share/icons/hicolor/scalable/apps/tozelka.svg
usr/share/mime/packages/tozelka.xml"
got=$(cd "$tmp/root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$got") || true)"
cmp -s "$tmp/root/usr/share/mime/packages/tozelka.xml" "$src/data/tozelka-mime.xml" ||
    fail "share/mime/packages/tozelka.xml is not data/tozelka-mime.xml"
[ -x "$tmp/root/usr/bin/tozelka" ] && [ -x "$tmp/root/usr/bin/tozelka-batch" ] ||
    fail "the programs are not executable"
# The installed programs find their modules: a GPX track converts through the PROJ module.
"$tmp/root/usr/bin/tozelka-batch" listing "$src/samples/523960.mem" "$src/samples/hakone_walk.gpx" - \
    >"$tmp/listing.txt" 2>"$tmp/listing.err" ||
    fail "the installed tozelka-batch cannot convert a GPX track: $(cat "$tmp/listing.err")"
# Without its drawing module the program still reads and converts; a command that draws (the
# profile's plot needs the module before anything else) says what is missing and writes nothing.
rm "$tmp/root/usr/lib/tozelka/libtozelka_drawing.so"
"$tmp/root/usr/bin/tozelka-batch" info "$src/samples/523960.mem" >/dev/null 2>"$tmp/info.err" ||
    fail "tozelka-batch info needs the drawing module: $(cat "$tmp/info.err")"
# Contour lines as GeoJSON are traced without a picture, so without the module too.
"$tmp/root/usr/bin/tozelka-batch" contours "$src/samples/523960.mem" --interval 50 "$tmp/lines.geojson" \
    >/dev/null 2>"$tmp/lines.err" && [ -s "$tmp/lines.geojson" ] ||
    fail "tozelka-batch contours to GeoJSON needs the drawing module: $(cat "$tmp/lines.err")"
for command in "map $src/samples/523960.mem $tmp/drawn.png" \
               "contours $src/samples/523960.mem --interval 50 $tmp/drawn.png" \
               "profile $src/samples/523960.mem $src/samples/hakone_walk.trk $tmp/drawn.png"; do
    status=0
    # shellcheck disable=SC2086 # the command's words
    "$tmp/root/usr/bin/tozelka-batch" $command >/dev/null 2>"$tmp/drawn.err" || status=$?
    [ "$status" = 1 ] && grep -q "^tozelka-batch: 描画モジュール（Qt Gui）を読み込めません！ (module not loaded: " "$tmp/drawn.err" &&
        [ ! -e "$tmp/drawn.png" ] ||
        fail "tozelka-batch ${command%% *} without its drawing module: exit $status, $(cat "$tmp/drawn.err")"
done

echo "install: desktop entry, file types and installed files as expected"
