#!/usr/bin/env bash
# The Linux package, installed as a user installs it (needs root, or sudo):
#   - its control file names the release's version, depends on the OpenImageIO and libsndfile
#     libraries and recommends ffmpeg;
#   - apt-get installs it; `phosmira` is then on PATH and renders the test signal in another
#     folder, and traces that frame as a picture, finding the module and libraries where the
#     package put them; `--version` and
#     `info` tell the release's version, `info` also the installed property list;
#   - apt-get removes it, and no path it installed is left (folders that were there before stay).
# usage: test_linux_package.sh DIST
set -euo pipefail
[ $# -eq 1 ] || { sed -n '2,10p' "$0" >&2; exit 2; }
dist=$(realpath "$1")
debs=("$dist"/phosmira_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one phosmira_*_amd64.deb in $dist" >&2; exit 2; }
deb=${debs[0]}
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
# Waits for another apt or dpkg run to finish rather than failing on its lock.
apt_get() {
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=600 "$@" > "$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; return 1; }
}
. "$(dirname "$0")/check_report.sh"

version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$(basename "$deb")" = "phosmira_${version}_amd64.deb" ] && ok=1 || ok=0
report $ok "the package's name carries its version ($version)" "$(basename "$deb")"
grep -q 'libopenimageio' <<<"$depends" && grep -q 'libsndfile1' <<<"$depends" && grep -qw ffmpeg <<<"$recommends" && ok=1 || ok=0
report $ok "it depends on OpenImageIO and libsndfile and recommends ffmpeg" "Depends: $depends; Recommends: $recommends"

# What the package holds, and which of those paths are there before it is installed.
if dpkg -s phosmira > /dev/null 2>&1; then apt_get purge phosmira; fi
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\.||' -e 's|/$||' -e '/^$/d' > "$work/paths"
while read -r p; do [ -e "$p" ] || [ -L "$p" ] && echo "$p"; done < "$work/paths" > "$work/present_before"
if grep -qv -e '^/usr$' -e '^/usr/bin$' -e '^/usr/lib$' -e '^/usr/share$' -e '^/usr/share/doc$' "$work/present_before"; then
  echo "already present before the package is installed (a copy installed by hand?):" >&2
  grep -v -e '^/usr$' -e '^/usr/bin$' -e '^/usr/lib$' -e '^/usr/share$' -e '^/usr/share/doc$' "$work/present_before" >&2
  exit 1
fi

apt_get install "$deb"
report 1 "apt-get installs it with what it depends on" ""
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && env -i PATH=/usr/bin:/bin HOME="$work" phosmira render --test-signal -o x.png) \
  > "$work/render.log" 2>&1 && ok=1 || ok=0
report $ok "phosmira on PATH renders the test signal in another folder" "$(tail -3 "$work/render.log" | tr '\n' ' ')"
info=$(oiiotool --info "$work/elsewhere/x.png" 2>&1 || true)
grep -q '1920 x 1080, [34] channel, uint8 png' <<<"$info" && ok=1 || ok=0
report $ok "the frame is a 1920 x 1080 PNG" "$info"
# The picture reader library, loaded from the package's lib/ when a picture is read.
(cd "$work/elsewhere" && env -i PATH=/usr/bin:/bin HOME="$work" phosmira render --picture x.png --size 640x360 -o y.png) \
  > "$work/render.log" 2>&1 && [ -s "$work/elsewhere/y.png" ] && ok=1 || ok=0
report $ok "it traces that frame as a picture" "$(tail -3 "$work/render.log" | tr '\n' ' ')"
[[ "$(phosmira --version)" == "phosmira $version (build "* ]] && ok=1 || ok=0
report $ok "phosmira --version says $version" "$(phosmira --version)"
phosmira info > "$work/info.log" 2>&1 || true
grep -q "^module:   /usr/lib/phosmira/lib/Phosmira.so$" "$work/info.log" && grep -q "^version:  $version " "$work/info.log" &&
  grep -q "^property list (/usr/lib/phosmira/resources/Phosmira.pipl)" "$work/info.log" && ok=1 || ok=0
report $ok "phosmira info reads the installed module and property list" "$(head -3 "$work/info.log" | tr '\n' ' ')"

apt_get purge phosmira
dpkg -s phosmira > /dev/null 2>&1 && ok=0 || ok=1
report $ok "apt-get removes it" "dpkg still lists phosmira"
while read -r p; do [ -e "$p" ] || [ -L "$p" ] && echo "$p"; done < "$work/paths" > "$work/present_after"
cmp -s "$work/present_before" "$work/present_after" && ok=1 || ok=0
report $ok "no path it installed is left" "$(comm -13 "$work/present_before" "$work/present_after" | tr '\n' ' ')"

summary
