# What the scripts share; sourced by them (`. scripts/lib.sh`), not run.
# shellcheck shell=bash

# ninja_if_new BUILD: "-G Ninja" for a build folder not configured yet,
# nothing for one configured before, which keeps the generator it has
# (cmake refuses another), whatever made it.
ninja_if_new() {
  [ -f "$1/CMakeCache.txt" ] || echo "-G Ninja"
}

# configure SOURCE BUILD [CMAKE ARGUMENTS...]: configures a build folder,
# with Ninja where it is new.
configure() {
  local source=$1 build=$2
  shift 2
  # shellcheck disable=SC2046  # the generator's two words
  cmake -S "$source" -B "$build" $(ninja_if_new "$build") "$@"
}

# wait_for SECONDS WHAT COMMAND...: runs COMMAND every 0.1 s (every
# $WAIT_STEP s where set) until it succeeds; after SECONDS it says what it
# waited for, on stderr, and fails.
wait_for() {
  local seconds=$1 what=$2 step=${WAIT_STEP:-0.1} deadline
  shift 2
  deadline=$((SECONDS + seconds))
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "$(basename "$0"): gave up after $seconds s waiting for $what" >&2
      return 1
    fi
    sleep "$step"
  done
}

# start_xvfb: a private Xvfb (1280 x 1024); sets DISPLAY and xvfb_pid (the
# caller stops it). Fails, saying so, when the server gives no display
# number within 30 s.
# shellcheck disable=SC2034  # xvfb_pid is the caller's
start_xvfb() {
  local number=""
  exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r -t 30 _ xvfb_pid <&3 || true
  read -r -t 30 number <&3 || true
  if [ -z "$number" ]; then
    echo "$(basename "$0"): gave up after 30 s waiting for Xvfb's display number (is xvfb installed?)" >&2
    return 1
  fi
  export DISPLAY=":$number"
}
