# Shared by the shell tests of the command-line programs; sourced, not run.
# fail MESSAGE counts a failure; expect CODE COMMAND... runs the command with
# its output in out.txt and err.txt and checks its exit code.
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect() {
  local code=$1; shift
  "$@" >out.txt 2>err.txt
  local got=$?
  [ "$got" = "$code" ] || fail "exit $got, not $code: $* ($(head -c 300 err.txt))"
}
