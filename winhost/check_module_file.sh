#!/usr/bin/env bash
# Checks a cross-built Windows module file without running it:
#   - its export table names exactly EffectMain;
#   - it imports only system DLLs (the compiler's runtime is linked in);
#   - it holds exactly two resources: the property list, type PiPL (stored in capitals, as
#     resource type names are), id 16000, US English, with the bytes of the given .pipl file;
#     and the version resource of the given resource script.
# usage: check_module_file.sh MODULE PIPL_FILE VERSION_RC [TOOL_PREFIX]
set -euo pipefail
module=$1
pipl=$2
version_rc=$3
prefix=${4:-x86_64-w64-mingw32}
. "$(dirname "$0")/../packaging/check_report.sh"

"$prefix-objdump" -p "$module" > "$work/headers"
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/headers" | sed -n 's/^\s*\[ *[0-9]*\] //p' | tr '\n' ' ')
[ "$exports" = "EffectMain " ] && ok=1 || ok=0
report $ok "exports exactly EffectMain" "exports: ${exports:-none}"

imports=$(sed -n 's/^\s*DLL Name: //p' "$work/headers" | tr '\n' ' ')
foreign=$(for dll in $imports; do
  echo "$dll" | grep -qiE '^(kernel32|msvcrt|ucrtbase|ntdll|user32|advapi32|api-ms-win-[a-z0-9-]+)\.dll$' || echo -n "$dll "
done)
[ -n "$imports" ] && [ -z "$foreign" ] && ok=1 || ok=0
report $ok "imports only system DLLs ($imports)" "not system DLLs: ${foreign:-no imports found}"

# The resource compiler's own listing of the module's resources against that of a script that
# embeds the .pipl file under the expected type, id and language, followed by the version
# resource. Memory flags are a resource script notion that module files do not keep, so they are
# left out of the comparison.
printf 'LANGUAGE 9, 1\n16000 PiPL "%s"\n' "$(realpath "$pipl")" > "$work/expected.rc"
cat "$version_rc" >> "$work/expected.rc"
"$prefix-windres" -i "$work/expected.rc" -O res -o "$work/expected.res"
"$prefix-windres" -i "$work/expected.res" -O rc | sed 's/ MOVEABLE PURE DISCARDABLE$//' > "$work/expected.txt"
"$prefix-windres" -i "$module" -O rc > "$work/actual.txt" 2>&1 || true
diff -q "$work/expected.txt" "$work/actual.txt" > /dev/null && ok=1 || ok=0
report $ok "two resources: PiPL 16000, language 1033, the property list's $(stat -c %s "$pipl") bytes; the version" \
  "$(diff "$work/expected.txt" "$work/actual.txt" | head -8 | tr '\n' ' ')"

summary
