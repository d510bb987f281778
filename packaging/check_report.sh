# Sourced by the shell checks (the module file, the installer, the Linux package): a scratch
# folder $work removed on exit, one line per check, and the closing count.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
report() {  # report OK WHAT DETAIL
  if [ "$1" = 1 ]; then echo "ok: $2"; passed=$((passed + 1)); else echo "FAILED: $2: $3"; failed=$((failed + 1)); fi
}
# The closing line; the status fails when any check did.
summary() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}
