#!/usr/bin/env bash
# Checks the Debian packages in BUILD_FOLDER (./test.sh --package makes them), varno-tools and
# varno-control: lintian finds no error in either; the tools need no Qt library, neither by their
# Depends nor by what their programs load; the window's package depends on the tools of its version
# and no file is in both; the desktop entry and the AppStream metadata are valid and name each other;
# the bridge's service unit lies where systemd finds it and is hardened; and the packages unpacked
# into a temporary root hold every program with its man page, each answering --version, and the trend
# window's module.
#   cmake/check-package.sh BUILD_FOLDER
set -euo pipefail

build_dir=${1:?usage: cmake/check-package.sh BUILD_FOLDER}
shopt -s nullglob
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

one_deb() {
    local found=("$build_dir"/"$1"_*.deb)
    if [ ${#found[@]} -ne 1 ]; then
        echo "expected one $1_*.deb in $build_dir, found ${#found[@]}" >&2
        exit 1
    fi
    echo "${found[0]}"
}
tools_deb=$(one_deb varno-tools)
control_deb=$(one_deb varno-control)
version=$(dpkg-deb --field "$control_deb" Version)

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/tools" "$root/all"

for deb in "$tools_deb" "$control_deb"; do
    echo "== $deb"
    dpkg-deb --field "$deb" Package Version Architecture Section Depends
    # Warnings and notes are shown; only errors fail.
    lintian --fail-on error --display-info "$deb" || fail "lintian reports errors in $(basename "$deb")"
    dpkg-deb --extract "$deb" "$root/all"
done
dpkg-deb --extract "$tools_deb" "$root/tools"

echo "== the tools without Qt"
[ "$(dpkg-deb --field "$tools_deb" Version)" = "$version" ] || fail "the two packages' versions differ"
tools_depends=$(dpkg-deb --field "$tools_deb" Depends)
if grep -qiE 'qt|libgl|libx11|libxcb' <<<"$tools_depends"; then
    fail "varno-tools depends on a window library: $tools_depends"
fi
for binary in "$root/tools"/usr/bin/*; do
    loaded=$(ldd "$binary" | grep -iE 'libQt|libGL|libX11|libxcb' || true)
    [ -z "$loaded" ] || fail "$(basename "$binary") loads a window library: $loaded"
done
control_depends=$(dpkg-deb --field "$control_deb" Depends)
grep -qF "varno-tools (= $version)" <<<"$control_depends" ||
    fail "varno-control does not depend on varno-tools (= $version): $control_depends"
# dpkg refuses a file that another installed package holds.
both=$(comm -12 <(dpkg-deb --contents "$tools_deb" | awk '$1 !~ /^d/ { print $NF }' | sort) \
    <(dpkg-deb --contents "$control_deb" | awk '$1 !~ /^d/ { print $NF }' | sort))
[ -z "$both" ] || fail "files in both packages: $both"

echo "== the bridge's service"
unit=$root/tools/lib/systemd/system/varno-agent@.service
if [ -f "$unit" ]; then
    grep -q '^ExecStart=/usr/bin/varno-cli ' "$unit" || fail "the service does not start /usr/bin/varno-cli"
    # Enabled by nobody: no maintainer script of the package starts or enables it.
    if dpkg-deb --ctrl-tarfile "$tools_deb" | tar -t | grep -qE 'postinst|prerm|postrm|preinst'; then
        fail "varno-tools has maintainer scripts"
    fi
    "$(dirname "$0")/check-service.sh" "$unit" || fail "the service check (above)"
else
    fail "no ${unit#"$root/tools"}"
fi

echo "== desktop entry and AppStream metadata"
desktop=$root/all/usr/share/applications/varno-control.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
metainfo=("$root"/all/usr/share/metainfo/*.metainfo.xml)
if [ ${#metainfo[@]} -ne 1 ]; then
    fail "expected one metainfo file, found ${#metainfo[@]}"
else
    # The whole tree: the metadata, and the desktop entry its launchable names (software centres
    # find the menu entry through it). A distribution validates with the network, fetching every
    # address the metadata names: metadata that names none is validated so here too (nothing is
    # fetched); addresses set for a build are left to be checked where they are published.
    if grep -q 'https\?://' "${metainfo[0]}"; then
        appstreamcli validate-tree --no-net "$root/all" || fail "appstreamcli validate-tree"
    else
        appstreamcli validate-tree "$root/all" || fail "appstreamcli validate-tree"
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
for package in varno-tools varno-control; do
    for file in copyright changelog.gz; do
        [ -f "$root/all/usr/share/doc/$package/$file" ] || fail "no $file in /usr/share/doc/$package"
    done
done
# The installed README is the user's guide, not the developers' one with its build commands. It comes
# with the tools, which every installation has.
readme=$root/tools/usr/share/doc/varno-tools/README.md
if [ -f "$readme" ]; then
    if grep -nE '\./run\.sh|\./test\.sh|build/bin/' "$readme"; then
        fail "the installed README sends users to the build commands (above)"
    fi
    grep -q "dialout" "$readme" || fail "the installed README does not mention the group dialout"
else
    fail "no README.md in /usr/share/doc/varno-tools"
fi

echo "== programs"
check_programs() {
    local tree=$1
    shift
    for program in "$@"; do
        [ -x "$tree/usr/bin/$program" ] || fail "$program missing from $(basename "$tree")"
    done
}
check_programs "$root/tools" varno-cli varno-lasersim varno-station
[ -x "$root/tools/usr/bin/varno-control" ] && fail "varno-control is in the tools package"
check_programs "$root/all" varno-control
for binary in "$root"/all/usr/bin/*; do
    program=$(basename "$binary")
    answer=$(QT_QPA_PLATFORM=offscreen "$binary" --version 2>&1) || fail "$program --version failed"
    echo "$program --version: $answer"
    [[ "$answer" == *"$version"* ]] || fail "$program does not answer version $version"
    page=$root/all/usr/share/man/man1/$program.1.gz
    if [ -f "$page" ]; then
        # The page must format without a warning from groff.
        warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
        [ -z "$warnings" ] || fail "man page of $program: $warnings"
    else
        fail "no man page for $program"
    fi
done
for program in varno-cli varno-lasersim varno-station; do
    [ -f "$root/tools/usr/share/man/man1/$program.1.gz" ] || fail "the man page of $program is not in varno-tools"
done

echo "== trend module"
# varno-control loads it at the first F8 from its library folder; every library it needs is there.
mapfile -t modules < <(find "$root/all/usr/lib" -path '*/varno-control/libvarno-trend.so')
if [ ${#modules[@]} -ne 1 ]; then
    fail "expected one libvarno-trend.so in usr/lib, found ${#modules[@]}"
else
    echo "${modules[0]#"$root/all"}"
    missing=$(ldd "${modules[0]}" | grep "not found" || true)
    [ -z "$missing" ] || fail "the trend module needs what is not installed: $missing"
fi

if [ "$failures" -gt 0 ]; then
    echo "Package check: $failures failure(s)." >&2
    exit 1
fi
echo "Package check passed: $tools_deb $control_deb"
