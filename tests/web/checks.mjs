// The tally of a web test's checks: each prints "ok" or "FAIL" with what it
// checked; the end prints the counts and gives the process's exit code.
let failures = 0;
let passed = 0;

export function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (ok) passed++;
  else failures++;
}

// A failure that stopped the test before its checks ran.
export function fail(what) {
  console.log(`FAIL ${what}`);
  failures++;
}

export function finish() {
  console.log(`${passed} passed, ${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
}
