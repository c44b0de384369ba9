# Sourced by the install tests: each check that fails says why, and the test fails at its end
# after all its checks have run, so one run shows every fault.
failures=0

Fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# ExpectEqual WHAT ACTUAL EXPECTED
ExpectEqual() {
  [[ $2 == "$3" ]] || Fail "$1: got '$2', want '$3'"
}

Finish() {
  ((failures == 0)) || exit 1
}
