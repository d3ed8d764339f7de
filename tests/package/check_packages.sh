#!/usr/bin/env bash
# What the .deb packages hold and whether it works once unpacked: each program, man page,
# unit, desktop file and icon where Debian expects it; every program's --version and --help
# run from an extracted root without a display or terminal; every man page renders; the
# desktop entry and AppStream record validate; the binaries carry the hardening.
# Usage: check_packages.sh DIST VERSION [PACKAGE...]   (default: every package in DIST)
set -uo pipefail
dist=$1 version=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

app=org.zorvan.m3watch
declare -A files=(
    [korb-tools]="usr/bin/korb_sim usr/bin/korb_dump usr/share/man/man1/korb_sim.1.gz
                  usr/share/man/man1/korb_dump.1.gz"
    [k7talk]="usr/bin/K7_TALK usr/share/man/man1/K7_TALK.1.gz"
    [m3watch]="usr/bin/M3_Watch usr/share/man/man1/M3_Watch.1.gz
               usr/share/applications/$app.desktop usr/share/metainfo/$app.metainfo.xml
               usr/share/icons/hicolor/scalable/apps/$app.svg"
    [korbd]="usr/bin/korbd usr/share/man/man8/korbd.8.gz usr/share/man/man5/korbd.conf.5.gz
             usr/lib/systemd/system/korbd.service etc/korbd.conf"
)
declare -A programs=([korb-tools]="korb_sim korb_dump" [k7talk]="K7_TALK" [m3watch]="M3_Watch"
                     [korbd]="korbd")

packages=("$@")
if [ ${#packages[@]} -eq 0 ]; then
    for deb in "$dist"/*.deb; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
fi
root=$tmp/root
mkdir -p "$root"
for pkg in "${packages[@]}"; do
    deb=$(ls "$dist/${pkg}_${version}_"*.deb 2>/dev/null | head -1)
    [ -n "$deb" ] || { bad "$pkg: no package ${pkg}_${version}_*.deb in $dist"; continue; }
    [ -n "${files[$pkg]+x}" ] || { bad "$pkg: not a package of the suite"; continue; }
    listing=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||; s|/$||')
    for f in ${files[$pkg]} usr/share/doc/$pkg/copyright usr/share/doc/$pkg/changelog.gz; do
        grep -qxF "$f" <<<"$listing" || bad "$pkg: $f is not in the package"
    done
    # Dependencies come from the binaries, so a missing library is named at install time.
    grep -q 'libc6 (>=' <<<"$(dpkg-deb -f "$deb" Depends)" ||
        bad "$pkg: Depends lacks the libraries: $(dpkg-deb -f "$deb" Depends)"
    dpkg-deb -x "$deb" "$root"
    dpkg-deb -e "$deb" "$tmp/control-$pkg"
done

# The service: a conffile, a system user in dialout made on install, and no unit enabled by
# the package itself.
if [[ " ${packages[*]} " == *" korbd "* ]] && [ -d "$tmp/control-korbd" ]; then
    grep -qxF /etc/korbd.conf "$tmp/control-korbd/conffiles" || bad "korbd: /etc/korbd.conf is not a conffile"
    # Continued lines joined, so that one command reads as one line.
    postinst=$(sed -e ':a' -e '/\\$/{N;s/\\\n//;ba' -e '}' "$tmp/control-korbd/postinst")
    grep -q 'adduser .*--system.* korbd$' <<<"$postinst" || bad "korbd: postinst makes no system user"
    grep -q 'adduser --quiet korbd dialout' "$tmp/control-korbd/postinst" || bad "korbd: postinst does not add korbd to dialout"
    grep -qE 'deb-systemd-helper (enable|--quiet was-enabled)|systemctl.* enable' "$tmp/control-korbd/postinst" &&
        bad "korbd: postinst enables the unit"
    [ ! -e "$root/etc/systemd" ] || bad "korbd: the package ships /etc/systemd links"
    grep -q '^adduser' <<<"$(dpkg-deb -f "$dist"/korbd_*.deb Depends | tr ',' '\n' | sed 's/^ *//')" ||
        bad "korbd: Depends lacks adduser"
fi

# Each program from the extracted root: no display, no terminal, an empty home.
for pkg in "${packages[@]}"; do
    for prog in ${programs[$pkg]:-}; do
        exe=$root/usr/bin/$prog
        [ -x "$exe" ] || continue
        run() {
            env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$tmp/home" LANG=C.UTF-8 \
                timeout 20 "$exe" "$@" </dev/null >"$tmp/out" 2>"$tmp/err"
        }
        run --version
        status=$?
        if [ $status -ne 0 ]; then
            bad "$prog --version: status $status ($(head -2 "$tmp/err"))"
        elif ! grep -qF "$version" "$tmp/out"; then
            bad "$prog --version printed '$(head -1 "$tmp/out")', not $version"
        fi
        run --help
        status=$?
        if [ $status -ne 0 ]; then
            bad "$prog --help: status $status ($(head -2 "$tmp/err"))"
        elif ! grep -qF -- "$prog" "$tmp/out" || ! grep -qE -- '(^|[ [])--?[a-z]' "$tmp/out"; then
            bad "$prog --help printed no usage: '$(head -2 "$tmp/out")'"
        fi
        # Hardening: full RELRO (relro + now) and the stack protector.
        grep -q GNU_RELRO <<<"$(readelf -lW "$exe")" || bad "$prog: no RELRO"
        grep -qE 'BIND_NOW|FLAGS.*\bNOW\b' <<<"$(readelf -dW "$exe")" ||
            bad "$prog: not linked with -z now"
        grep -q __stack_chk_fail <<<"$(readelf -W --dyn-syms "$exe")" ||
            bad "$prog: no stack protector"
        grep -q '__[a-z_]*_chk@' <<<"$(readelf -W --dyn-syms "$exe")" ||
            bad "$prog: no fortified functions"
    done
done

# Every man page renders without a warning.
for page in "$root"/usr/share/man/man*/*.gz; do
    [ -e "$page" ] || continue
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$tmp/man" 2>"$tmp/manerr"
    if [ $? -ne 0 ] || [ -s "$tmp/manerr" ] || ! grep -q '^NAME' "$tmp/man"; then
        bad "man -l $(basename "$page"): $(head -3 "$tmp/manerr")"
    fi
done

if [ -e "$root/usr/share/applications/$app.desktop" ]; then
    out=$(desktop-file-validate "$root/usr/share/applications/$app.desktop" 2>&1)
    [ $? -eq 0 ] && [ -z "$out" ] || bad "desktop-file-validate: $out"
    out=$(appstreamcli validate --no-net "$root/usr/share/metainfo/$app.metainfo.xml" 2>&1) ||
        bad "appstreamcli validate: $out"
    xmllint --noout "$root/usr/share/icons/hicolor/scalable/apps/$app.svg" || bad "the icon is not well-formed XML"
fi

[ $fail -eq 0 ] && echo "check_packages: ${packages[*]}: all checks passed"
exit $fail
