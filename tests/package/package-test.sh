#!/usr/bin/env bash
# The Debian package: built by tools/package (or the one named by TAMO_DEB, so tools/test builds
# it only once), unpacked into a temporary root, its layout and metadata checked, and the
# unpacked game run headless from another directory with a private home: it must find its
# unpacked data by itself, write nothing inside the unpacked tree, and keep its configuration and
# error log in the private home. Exits 77 (skipped) where dpkg-deb is missing.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if ! command -v dpkg-deb >/dev/null; then
    echo "SKIP: dpkg-deb is missing, the package cannot be built or unpacked"
    exit 77
fi
id="${TAMO_APP_ID:-invalid.tamo.Tamo}"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

deb="${TAMO_DEB:-}"
if [ -z "$deb" ]; then
    deb="$("$root/tools/package" | tail -n 1)" || { echo "FAIL: tools/package failed"; exit 1; }
fi
[ -f "$deb" ] || { echo "FAIL: no package at '$deb'"; exit 1; }
version="$(sed -n 's/^project(tamo VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
header_version="$(dpkg-deb -f "$deb" Version)"
[ "$(basename "$deb")" = "tamo_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "package named $(basename "$deb"), expected tamo_${version}_<arch>.deb"
[ "$header_version" = "$version" ] || fail "control Version $header_version, expected $version"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libsdl2-2.0-0 libsdl2-mixer-2.0-0 libepoxy0 libc6; do
    [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib (dpkg-shlibdeps): $depends"
done
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "Section is not games"
[[ "$(dpkg-deb -f "$deb" Maintainer)" == *"<"*"@"*">"* ]] || fail "no maintainer address"

work="$(mktemp -d)"
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
tree="$work/root"
dpkg-deb -x "$deb" "$tree" || { echo "FAIL: dpkg-deb -x"; exit 1; }

# The layout of the Debian games conventions.
for path in usr/games/tamo \
            usr/share/games/tamo/Graphics/tamoTestFx.fx \
            "usr/share/games/tamo/Assets/Menus/Placement.txt" \
            "usr/share/games/tamo/Assets/Ball Separation.wav" \
            usr/share/games/tamo/Assets/EnvCubemap.dds \
            usr/share/games/tamo/Assets/planet_egg.tree \
            usr/share/games/tamo/Assets/planet_egg.treebin \
            usr/share/games/tamo/Assets/planet_egg.field \
            usr/share/games/tamo/Assets/planet_egg.mesh \
            "usr/share/applications/$id.desktop" \
            "usr/share/metainfo/$id.metainfo.xml" \
            usr/share/man/man6/tamo.6.gz \
            usr/share/doc/tamo/copyright; do
    [ -f "$tree/$path" ] || fail "missing /$path"
done
# Every drawn mesh ships with the binary copy the build wrote beside it, so a stage loads
# without parsing the text.
for mesh in "$tree"/usr/share/games/tamo/Assets/*.x; do
    case "$mesh" in *_collision.x) continue ;; esac
    copy="${mesh%.x}.mesh"
    [ -f "$copy" ] || fail "missing ${copy#"$tree"}"
done
for text in "$tree"/usr/share/games/tamo/Assets/*.tree; do
    [ -f "${text}bin" ] || fail "missing ${text#"$tree"}bin"
done
[ -x "$tree/usr/games/tamo" ] || fail "/usr/games/tamo is not executable"
icons=0
for size in 16 32 48 64 128 256; do
    icon="$tree/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
    if [ -f "$icon" ]; then
        icons=$((icons + 1))
        # The PNG header's width and height (bytes 16 to 23, big-endian).
        read -r w h < <(od -An -tu1 -j16 -N8 "$icon" |
                        awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
        [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "icon ${size}x${size} is ${w}x${h}"
    fi
done
[ "$icons" -eq 6 ] || fail "$icons of 6 icon sizes"
outside="$(find "$tree" -mindepth 1 -not -path "$tree/usr" -not -path "$tree/usr/*")"
[ -z "$outside" ] || fail "files outside /usr: $outside"
grep -q "^Icon=$id\$" "$tree/usr/share/applications/$id.desktop" || fail "desktop Icon is not $id"
grep -q "<id>$id</id>" "$tree/usr/share/metainfo/$id.metainfo.xml" || fail "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
    "$tree/usr/share/metainfo/$id.metainfo.xml" || fail "metainfo does not launch $id.desktop"
grep -q '^Categories=Game;ActionGame;$' "$tree/usr/share/applications/$id.desktop" ||
    fail "desktop categories are not Game;ActionGame;"

# Validation of the installed files, where the validators are installed.
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$tree/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
else
    echo "note: desktop-file-validate missing, not run"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$tree/usr/share/metainfo/$id.metainfo.xml" ||
        fail "appstreamcli validate"
else
    echo "note: appstreamcli missing, not run"
fi
if command -v lintian >/dev/null; then
    report="$(lintian "$deb" 2>&1 | grep -v 'running with root privileges')"
    [ -n "$report" ] && echo "$report"
    ! grep -q '^E:' <<<"$report" || fail "lintian reports errors"
else
    echo "note: lintian missing, not run"
fi

# The manual page names every option of --help.
man="$(gzip -dc "$tree/usr/share/man/man6/tamo.6.gz" | sed 's/\\-/-/g')"
help="$("$tree/usr/games/tamo" --help)" || fail "tamo --help"
for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -qF -- "$option" <<<"$man" || fail "tamo.6 does not list $option"
done
for control in 'W ", " A ", " S ", " D' 'Space' 'Escape' 'Left mouse button'; do
    grep -qF -- "$control" <<<"$man" || fail "tamo.6 does not list the control $control"
done
[ "$("$tree/usr/games/tamo" --version)" = "tamo $version" ] || fail "tamo --version"

# Headless runs of the unpacked game, without --data, from elsewhere, with a private home.
home="$work/home"
elsewhere="$work/elsewhere"
mkdir -p "$home" "$elsewhere"
# A stage only the unpacked data holds: checking it from elsewhere proves the game reads the
# data beside itself (and not, say, the staged data of the build it came from).
stages="$tree/usr/share/games/tamo/Assets/Map Data"
first_stage="$(ls "$stages" | grep -m1 '\.xml$')"
cp "$stages/$first_stage" "$stages/only_in_the_package.xml"
(cd "$elsewhere" && HOME="$home" "$tree/usr/games/tamo" --check-stage only_in_the_package.xml \
    >"$work/check.txt" 2>&1) || fail "the unpacked game does not read its unpacked data: $(cat "$work/check.txt")"
rm -rf "$home"/* "$home"/.[!.]*
chmod -R a-w "$tree"
stamp="$work/stamp"
touch "$stamp"
(cd "$elsewhere" && env -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_DATA_HOME HOME="$home" \
    "$tree/usr/games/tamo" --headless --frames 600 --match dm --autopilot --scores \
    >"$work/run.txt" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "the unpacked game exited with $status: $(cat "$work/run.txt")"
grep -q 'player  steered by  team  score' "$work/run.txt" ||
    fail "no score table (data not found?): $(cat "$work/run.txt")"
# A stage that does not exist: a fatal error of a frame, logged in the error log.
(cd "$elsewhere" && env -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_DATA_HOME HOME="$home" \
    "$tree/usr/games/tamo" --headless --frames 30 --match dm --stage no_such_stage.xml \
    >"$work/bad.txt" 2>&1) || fail "the run with a missing stage did not end normally"
chmod -R u+w "$tree"
written="$(find "$tree" -newer "$stamp")"
[ -z "$written" ] || fail "written inside the unpacked tree: $written"
[ -z "$(ls -A "$elsewhere")" ] || fail "written into the working directory: $(ls -A "$elsewhere")"
[ "$(cat "$home/.config/tamo/Config.txt" 2>/dev/null)" = 1 ] ||
    fail "no Config.txt holding 1 in ~/.config/tamo"
grep -q 'File not found' "$home/.local/state/tamo/error_log.txt" 2>/dev/null ||
    fail "no error log of the missing stage in ~/.local/state/tamo"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "package $(basename "$deb") checked"
