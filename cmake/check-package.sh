#!/usr/bin/env bash
# Checks the Debian package in BUILD_FOLDER (./test.sh --package makes it): lintian finds no error,
# the desktop entry and the AppStream metadata are valid and name each other, and the package
# unpacked into a temporary root holds every program with its man page, each answering --version,
# and the trend window's module.
#   cmake/check-package.sh BUILD_FOLDER
set -euo pipefail

build_dir=${1:?usage: cmake/check-package.sh BUILD_FOLDER}
shopt -s nullglob
debs=("$build_dir"/varno-control_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
    echo "expected one varno-control_*.deb in $build_dir, found ${#debs[@]}" >&2
    exit 1
fi
deb=${debs[0]}
version=$(dpkg-deb --field "$deb" Version)
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

echo "== $deb"
dpkg-deb --field "$deb" Package Version Architecture Section Depends

echo "== lintian"
# Warnings and notes are shown; only errors fail.
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb --extract "$deb" "$root"

echo "== desktop entry and AppStream metadata"
desktop=$root/usr/share/applications/varno-control.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
if [ ${#metainfo[@]} -ne 1 ]; then
    fail "expected one metainfo file, found ${#metainfo[@]}"
else
    # The whole tree: the metadata, and the desktop entry its launchable names (software centres
    # find the menu entry through it). A distribution validates with the network, fetching every
    # address the metadata names: metadata that names none is validated so here too (nothing is
    # fetched); addresses set for a build are left to be checked where they are published.
    if grep -q 'https\?://' "${metainfo[0]}"; then
        appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
    else
        appstreamcli validate-tree "$root" || fail "appstreamcli validate-tree"
    fi
    ! grep -q 'kandrel\.example' "${metainfo[0]}" || fail "the metadata names a kandrel.example placeholder"
    grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "${metainfo[0]}" ||
        fail "the metadata's launchable is not $(basename "$desktop")"
    # Every picture the metadata names was drawn by varno-render in this build.
    for picture in $(sed -n 's|.*<image>.*/screenshots/\(.*\)</image>.*|\1|p' "${metainfo[0]}"); do
        [ -s "$build_dir/screenshots/$picture" ] || fail "screenshot $picture was not drawn"
    done
fi

echo "== documentation"
# The installed README is the user's guide, not the developers' one with its build commands.
readme=$root/usr/share/doc/varno-control/README.md
if [ -f "$readme" ]; then
    if grep -nE '\./run\.sh|\./test\.sh|build/bin/' "$readme"; then
        fail "the installed README sends users to the build commands (above)"
    fi
    grep -q "dialout" "$readme" || fail "the installed README does not mention the group dialout"
else
    fail "no README.md in /usr/share/doc/varno-control"
fi

echo "== programs"
for program in varno-control varno-lasersim varno-station; do
    [ -x "$root/usr/bin/$program" ] || fail "$program missing"
done
for binary in "$root"/usr/bin/*; do
    program=$(basename "$binary")
    answer=$(QT_QPA_PLATFORM=offscreen "$binary" --version 2>&1) || fail "$program --version failed"
    echo "$program --version: $answer"
    [[ "$answer" == *"$version"* ]] || fail "$program does not answer version $version"
    page=$root/usr/share/man/man1/$program.1.gz
    if [ -f "$page" ]; then
        # The page must format without a warning from groff.
        warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
        [ -z "$warnings" ] || fail "man page of $program: $warnings"
    else
        fail "no man page for $program"
    fi
done

echo "== trend module"
# varno-control loads it at the first F8 from its library folder; every library it needs is there.
mapfile -t modules < <(find "$root/usr/lib" -path '*/varno-control/libvarno-trend.so')
if [ ${#modules[@]} -ne 1 ]; then
    fail "expected one libvarno-trend.so in usr/lib, found ${#modules[@]}"
else
    echo "${modules[0]#"$root"}"
    missing=$(ldd "${modules[0]}" | grep "not found" || true)
    [ -z "$missing" ] || fail "the trend module needs what is not installed: $missing"
fi

if [ "$failures" -gt 0 ]; then
    echo "Package check: $failures failure(s)." >&2
    exit 1
fi
echo "Package check passed: $deb"
