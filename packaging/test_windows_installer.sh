#!/usr/bin/env bash
# The Windows installer under Wine, in the prefix WINEPREFIX (the Windows build's):
#   - a silent install (/S) puts Phosmira.aex into the folder both hosts read and registers the
#     uninstaller in the system's list of programs, with the release's version and publisher;
#   - the Windows driver loads the module from there (property list, setup commands);
#   - installed over an older version (the same script built with version 0.9.0 and another
#     module), it replaces that version;
#   - the uninstaller removes exactly what was installed: the files and folders under C:\ and the
#     registry entry, whether the hosts' plug-in folder existed before (it stays, with another
#     vendor's plug-in in it) or not (the installer made it, and it goes).
# usage: WINE=... WINESERVER=... test_windows_installer.sh DIST WIN_BUILD
set -euo pipefail
[ $# -eq 2 ] || { sed -n '2,12p' "$0" >&2; exit 2; }
: "${WINEPREFIX:?the Wine prefix}" "${WINE:?the wine loader}" "${WINESERVER:?the wineserver}"
dist=$(realpath "$1")
win_build=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
version=$(head -n1 "$win_build/resources/version.txt")
setup="$dist/Phosmira-$version-windows-setup.exe"
module="$win_build/Phosmira.aex"
driver="$win_build/bin/phosmira_winhost.exe"
. "$(dirname "$0")/check_report.sh"

drive_c="$WINEPREFIX/drive_c"
host_folder="$drive_c/Program Files/Adobe/Common/Plug-ins/7.0/MediaCore"
installed="$host_folder/Phosmira/Phosmira.aex"
uninstaller='C:\Program Files\Morvane\Phosmira\Uninstall Phosmira.exe'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

run() {  # a Windows program to its end, and every process it started
  "$WINE" "$@" > "$work/run.log" 2>&1 || { cat "$work/run.log"; return 1; }
  "$WINESERVER" -w
}
# Files and folders of the drive (but Windows' own and the users' folders, where temporary files
# come and go), and the list of registered programs.
snapshot() {
  (cd "$drive_c" && find . \( -path ./windows -o -path ./users \) -prune -o -print | sort) > "$1.files"
  "$WINE" reg query "$uninstall_key" 2>/dev/null | tr -d '\r' | sort > "$1.registry"
}
registry_value() {  # NAME: the value of the Phosmira entry, or nothing
  "$WINE" reg query "$uninstall_key\\Phosmira" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

# What an earlier run that stopped half-way may have left.
if [ -n "$(registry_value DisplayName)" ]; then run "$uninstaller" /S || true; fi

# An older release: the same installer at version 0.9.0 with a module of other bytes.
sed -e 's/^!define PHOSMIRA_VERSION .*/!define PHOSMIRA_VERSION "0.9.0"/' \
    -e 's/^!define PHOSMIRA_VERSION_WITH_BUILD .*/!define PHOSMIRA_VERSION_WITH_BUILD "0.9.0.1"/' \
    "$win_build/resources/version.nsh" > "$work/older.nsh"
cp "$module" "$work/older.aex"
printf 'an older build' >> "$work/older.aex"
makensis -V1 -DVERSION_NSH="$work/older.nsh" -DMODULE="$work/older.aex" \
  -DOUTFILE="$work/Phosmira-0.9.0-windows-setup.exe" "$here/windows/installer.nsi"

# 1. No host folder yet: the older version, then this one over it.
snapshot "$work/before"
run "$work/Phosmira-0.9.0-windows-setup.exe" /S
cmp -s "$installed" "$work/older.aex" && [ "$(registry_value DisplayVersion)" = 0.9.0 ] && ok=1 || ok=0
report $ok "the older version installs silently" "module or DisplayVersion ($(registry_value DisplayVersion)) not the older one's"

run "$setup" /S
snapshot "$work/installed"
cmp -s "$installed" "$module" && ok=1 || ok=0
report $ok "a silent install puts the module into the hosts' folder, replacing the older one" \
  "$(ls -l "$host_folder/Phosmira" 2>&1 | tr '\n' ' ')"
comm -13 "$work/before.files" "$work/installed.files" > "$work/added"
cat > "$work/expected" <<'LIST'
./Program Files/Adobe
./Program Files/Adobe/Common
./Program Files/Adobe/Common/Plug-ins
./Program Files/Adobe/Common/Plug-ins/7.0
./Program Files/Adobe/Common/Plug-ins/7.0/MediaCore
./Program Files/Adobe/Common/Plug-ins/7.0/MediaCore/Phosmira
./Program Files/Adobe/Common/Plug-ins/7.0/MediaCore/Phosmira/Phosmira.aex
./Program Files/Morvane
./Program Files/Morvane/Phosmira
./Program Files/Morvane/Phosmira/Uninstall Phosmira.exe
LIST
diff -q "$work/expected" "$work/added" > /dev/null && ok=1 || ok=0
report $ok "it adds the module, its folders and the uninstaller, nothing else" "$(diff "$work/expected" "$work/added" | tr '\n' ' ')"

entry="$(registry_value DisplayName)|$(registry_value DisplayVersion)|$(registry_value Publisher)|$(registry_value QuietUninstallString)"
expected_entry="Phosmira|$version|Morvane|\"$uninstaller\" /S"
[ "$entry" = "$expected_entry" ] && ok=1 || ok=0
report $ok "the list of programs has Phosmira $version by Morvane, with its silent uninstall" "$entry"
[ "$(comm -13 "$work/before.registry" "$work/installed.registry")" = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Phosmira" ] && ok=1 || ok=0
report $ok "one entry is added to the list of programs" "$(comm -13 "$work/before.registry" "$work/installed.registry" | tr '\n' ' ')"

"$WINE" "$driver" check 'C:\Program Files\Adobe\Common\Plug-ins\7.0\MediaCore\Phosmira\Phosmira.aex' \
  > "$work/check.log" 2>&1 && ok=1 || ok=0
"$WINESERVER" -w
report $ok "the Windows driver loads the installed module" "$(tail -5 "$work/check.log" | tr '\n' ' ')"

run "$uninstaller" /S
snapshot "$work/after"
cmp -s "$work/before.files" "$work/after.files" && cmp -s "$work/before.registry" "$work/after.registry" && ok=1 || ok=0
report $ok "the uninstaller removes exactly what was installed" \
  "$(diff "$work/before.files" "$work/after.files"; diff "$work/before.registry" "$work/after.registry" | tr '\n' ' ')"

# 2. The hosts' folder exists, with another plug-in in it: it stays as it was.
mkdir -p "$host_folder/Other"
echo "another vendor's plug-in" > "$host_folder/Other/Other.aex"
snapshot "$work/before"
run "$setup" /S
[ -f "$installed" ] && ok=1 || ok=0
report $ok "a silent install beside another plug-in" "no $installed"
run "$uninstaller" /S
snapshot "$work/after"
cmp -s "$work/before.files" "$work/after.files" && cmp -s "$work/before.registry" "$work/after.registry" && ok=1 || ok=0
report $ok "the uninstaller leaves the hosts' folder and the other plug-in" \
  "$(diff "$work/before.files" "$work/after.files" | tr '\n' ' ')"
rm -r "$host_folder/Other"
rmdir -p "$host_folder" 2>/dev/null || true

summary
