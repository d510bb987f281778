#!/usr/bin/env bash
# Writes the release's downloads into DIST, each named with the release's version
# (the property list generator's version.txt):
#   Phosmira-VERSION-windows-setup.exe   the installer (NSIS)
#   Phosmira-VERSION-windows.zip         the module and a read-me, for installing by hand
#   Phosmira-VERSION-macos.zip           the signed bundle
#   phosmira_VERSION_amd64.deb           the command-line renderer for Linux (cpack)
#   SHA256SUMS                           their sums, for `sha256sum -c SHA256SUMS`
# Downloads of earlier versions are removed from DIST first. The three build trees must be built
# already (make package builds them).
# usage: make_release.sh BUILD WIN_BUILD MAC_BUNDLE MAC_PYTHON DIST
set -euo pipefail
[ $# -eq 5 ] || { sed -n '2,10p' "$0" >&2; exit 2; }
build=$(realpath "$1")
win_build=$(realpath "$2")
mac_bundle=$3
mac_python=$4
dist=$5
here=$(dirname "$(realpath "$0")")
source_dir=$(dirname "$here")

version=$(head -n1 "$build/resources/version.txt")
mkdir -p "$dist"
dist=$(realpath "$dist")
rm -f "$dist"/Phosmira-*-windows-setup.exe "$dist"/Phosmira-*-windows.zip "$dist"/Phosmira-*-macos.zip \
  "$dist"/phosmira_*_amd64.deb "$dist"/SHA256SUMS

"$mac_python" "$source_dir/macbundle/zip_bundle.py" "$mac_bundle" "$dist"

makensis -V2 -WX -DVERSION_NSH="$win_build/resources/version.nsh" -DMODULE="$win_build/Phosmira.aex" \
  -DOUTFILE="$dist/Phosmira-$version-windows-setup.exe" "$here/windows/installer.nsi"
echo "$dist/Phosmira-$version-windows-setup.exe"

python3 "$here/zip_windows.py" "$win_build/Phosmira.aex" "$here/windows/README.txt" \
  "$win_build/resources/version.txt" "$dist"

# cpack stages the installed files beside the package; only the package is kept.
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$staging" > "$staging/cpack.log" || { cat "$staging/cpack.log"; exit 1; }
mv "$staging"/phosmira_*.deb "$dist/"
ls "$dist"/phosmira_*.deb

(cd "$dist" && sha256sum -- "Phosmira-$version-windows-setup.exe" "Phosmira-$version-windows.zip" \
  "Phosmira-$version-macos.zip" "phosmira_${version}_amd64.deb" > SHA256SUMS)
echo "$dist/SHA256SUMS"
