#!/usr/bin/env bash
# Checks a built package: its control data, lintian (an error fails), hardening-check on the
# packaged binary, and that it installs and runs.
# Usage: check_package.sh PACKAGE.deb
set -euo pipefail

deb=$(realpath "${1:?usage: check_package.sh PACKAGE.deb}")
name=$(dpkg-deb -f "$deb" Package)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== $deb"
dpkg-deb -I "$deb"

# Each library the binary names must come with a dependency on the package that holds it, and
# dpkg-shlibdeps must have set the lowest versions that work (at least for the C library).
depends=$(dpkg-deb -f "$deb" Depends)
echo "== Depends: $depends"
dpkg-deb -x "$deb" "$scratch/root"
binary=$scratch/root/usr/bin/$name
# Libraries of this architecture only: a 32-bit copy (such as the libc6-i386 that clang's run-time
# libraries bring) holds the same names.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for soname in $(LC_ALL=C readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    package=$(dpkg-query -S "*/$multiarch/$soname" 2>/dev/null | head -1 | cut -d: -f1)
    if [[ -z $package ]]; then
        echo "FAIL: no installed package holds $soname" >&2
        exit 1
    fi
    if [[ ", $depends," != *", $package "* && ", $depends," != *", $package,"* ]]; then
        echo "FAIL: $soname is needed, but $package is not a dependency" >&2
        exit 1
    fi
done
if [[ $depends != *"libc6 (>= "* ]]; then
    echo "FAIL: no versioned dependency on the C library" >&2
    exit 1
fi

echo "== lintian"
lintian --fail-on error --display-info "$deb"
echo "lintian: no errors"

# Debian 12's C start files (Scrt1.o, crti.o, crtn.o) carry no IBT/SHSTK property, so no program
# linked there is marked for control-flow protection, although our code is built for it
# (-fcf-protection); that check alone is left out.
echo "== hardening-check"
hardening-check --nocfprotection "$binary"

# The installed tool must start and read a zip archive, whose library it opens only then, and
# zstd data, whose library the package brings as a dependency.
echo "== install"
if [[ $(id -u) != 0 ]]; then
    echo "SKIP: not root; the package was not installed"
    exit 0
fi
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "ok installed"; then
    echo "SKIP: $name is installed already; left as it is"
    exit 0
fi
trap 'dpkg --purge "$name" >/dev/null || true; rm -rf "$scratch"' EXIT
dpkg -i "$deb"
"/usr/bin/$name" --version
printf 'year,month,day,hour,client,ip,blocks,audio_duration\n2024,6,1,9,acme,10.0.0.1,12,3.5\n' \
    >"$scratch/connections_report.csv"
(cd "$scratch" && zip -q report.zip connections_report.csv)
"/usr/bin/$name" connection -g total -f "$scratch/report.zip" | grep -qx 1 ||
    { echo "FAIL: the installed tool did not read a zip archive" >&2; exit 1; }
zstd -q "$scratch/connections_report.csv" -o "$scratch/report.csv.zst"
"/usr/bin/$name" connection -g total -f "$scratch/report.csv.zst" | grep -qx 1 ||
    { echo "FAIL: the installed tool did not read zstd data" >&2; exit 1; }
[[ -f /usr/share/man/man1/$name.1.gz && -f /usr/share/doc/$name/copyright &&
    -f /usr/share/doc/$name/changelog.Debian.gz ]] ||
    { echo "FAIL: manual page or documentation not installed" >&2; exit 1; }
echo "installed, ran and read a zip archive and zstd data; removing it again"
