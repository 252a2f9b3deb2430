#!/usr/bin/env bash
# The desk as a telnet service, as callers meet it: starts Debian's inetd
# (openbsd-inetd) in the foreground with a config of its own in a temporary
# folder, listening on a loopback port, made from the shipped
# docs/examples/inetd.conf; Debian's telnet client, in a tmux of its own at
# 80 x 25 as a BBS caller's terminal, connects, reads the menu in words,
# opens the form, types a board's name and saves. The spool then holds that form byte for byte as
# the headless host saves it with the same keys, and what came over the
# wire is code page 437, never UTF-8. A second service on another port runs
# the shipped systemd unit's command line under systemd-socket-activate
# (Accept=yes, as korvel-telnet.socket has it), where it is installed.
#
#   telnet-desk-test.sh KORVEL NETWORK-FOLDER
#
# Exit 77 (skipped) when inetd, telnet or tmux is not installed. Every wait
# is for a condition and has a limit, so the test never hangs.
set -uo pipefail

korvel=$(realpath "$1")
network=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
inetd=${INETD:-/usr/sbin/inetd}

skip() {
  echo "SKIP: $*"
  exit 77
}
[ -x "$inetd" ] || skip "$inetd is not installed (apt-get install openbsd-inetd)"
command -v telnet >/dev/null || skip "telnet is not installed (apt-get install telnet)"
command -v tmux >/dev/null || skip "tmux is not installed"

work=$(mktemp -d)
work=$(cd "$work" && pwd -P)
inetd_pid=
activate_pid=
cleanup() {
  [ -n "$inetd_pid" ] && kill "$inetd_pid" 2>/dev/null && wait "$inetd_pid" 2>/dev/null
  [ -n "$activate_pid" ] && kill "$activate_pid" 2>/dev/null && wait "$activate_pid" 2>/dev/null
  tmux -S "$work/tmux" kill-server 2>/dev/null
  if [ -n "${KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null ||
    echo $((20000 + RANDOM % 20000))
}
# Listening, as the server's log says (a probe's connection would start a
# desk of its own).
logged() { grep -qF -- "$2" "$1" 2>/dev/null; }

mkdir -p "$work/net" "$work/spool" "$work/spool2" "$work/hspool"
cp "$network/KORVEL.DAT" "$network/KORVEL.VGA" "$network/NODELIST.KVN" "$work/net/"
chmod 0444 "$work/net/"*
chmod 0555 "$work/net"

# The example's line, on a loopback port, as this user, with this build.
port=$(free_port)
grep -v '^[[:space:]]*#' "$here/../docs/examples/inetd.conf" | grep -v '^[[:space:]]*$' |
  sed -e "s|^telnet\([[:space:]]\)|127.0.0.1:$port\1|" -e "s|[[:space:]]korvel[[:space:]]*/usr/bin/korvel| $(id -un) $korvel|" \
    -e "s|/srv/korvel/net|$work/net|" -e "s|/srv/korvel/spool|$work/spool|" >"$work/inetd.conf"
grep -qE "^127.0.0.1:${port}[[:space:]].*${korvel}[[:space:]]+korvel --telnet" "$work/inetd.conf" || {
  echo "the example's inetd line did not take the test's values:" >&2
  cat "$work/inetd.conf" >&2
  exit 1
}

# inetd writes its pid to /run/inetd.pid, where a system's inetd keeps its
# own: as root it runs where /run is a folder of its own.
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  # shellcheck disable=SC2016  # the inner shell's own arguments
  unshare -m sh -c 'mount -t tmpfs none /run && exec "$0" -d "$1"' "$inetd" "$work/inetd.conf" >"$work/inetd.log" 2>&1 &
else
  "$inetd" -d "$work/inetd.conf" >"$work/inetd.log" 2>&1 &
fi
inetd_pid=$!
wait_for 10 "inetd on port $port" logged "$work/inetd.log" "ADD: 127.0.0.1:$port" || { cat "$work/inetd.log" >&2; exit 1; }

# The caller: telnet at 80 x 25 naming an ANSI terminal, its screen's
# bytes kept as they came.
tmux -S "$work/tmux" -f /dev/null new-session -d -s caller -x 80 -y 25 \
  "TERM=ansi telnet 127.0.0.1 $port; echo telnet ended; sleep 600" || { echo "tmux did not start" >&2; exit 1; }
tmux -S "$work/tmux" pipe-pane -t caller -o "cat >>'$work/wire'"
seen() { LC_ALL=C grep -qaF -- "$1" "$work/wire" 2>/dev/null; }
keys() { tmux -S "$work/tmux" send-keys -t caller "$@"; }

shows() { tmux -S "$work/tmux" capture-pane -p -t caller | grep -qF -- "$1"; }
times_seen() { LC_ALL=C grep -oaF -- "$1" "$work/wire" 2>/dev/null | wc -l; }
wait_for 60 "the banner" seen "Korvel Member Desk" || fail "no banner: $(tmux -S "$work/tmux" capture-pane -p -t caller)"
# The menu, in words on the caller's screen.
wait_for 60 "the menu" shows "About Korvel Net" || fail "no menu: $(tmux -S "$work/tmux" capture-pane -p -t caller)"
shows "Node map of North America" || fail "the menu lacks its items"
menus=$(times_seen "Main menu")
# The form is the ninth item.
keys Down Down Down Down Down Down Down Down Enter
wait_for 60 "the form" shows "Board name" || fail "the form did not open"
keys -l "Lakeside BBS"
wait_for 30 "the typing" shows "Lakeside BBS" || fail "the typing did not show"
keys Escape
form_saved() { LC_ALL=C grep -qa "Lakeside BBS" "$work"/spool/session.*/KORVEL.APP 2>/dev/null; }
wait_for 60 "the save" form_saved || fail "the form was not saved"
# The page after the save, then the menu again, then quit.
wait_for 30 "the page after the save" shows "Application saved" || fail "no page after the save"
keys Escape
menu_again() { [ "$(times_seen "Main menu")" -gt "$menus" ]; }
wait_for 60 "the menu again" menu_again || fail "the menu did not come back"
keys Escape
wait_for 90 "the session's end" seen "Connection closed" || fail "the session did not end"
folder=$(ls -d "$work"/spool/session.* 2>/dev/null | head -1)
[ -n "$folder" ] && [ -f "$folder/KORVEL.APP" ] || fail "no form in the spool: $(ls -R "$work/spool")"

# The same keys on the headless host.
printf 'wait:6500 Down Down Down Down Down Down Down Down Enter wait:4000 "Lakeside BBS" Esc wait:5000 Esc wait:3000 Esc wait:20000\n' >"$work/h.keys"
"$korvel" --display headless -C "$work/net" --forms-spool "$work/hspool" --keys "$work/h.keys" >/dev/null 2>"$work/h.err" ||
  fail "the headless run failed: $(cat "$work/h.err")"
hfolder=$(ls -d "$work"/hspool/session.* 2>/dev/null | head -1)
cmp "$folder/KORVEL.APP" "$hfolder/KORVEL.APP" || fail "the telnet caller's form is not the headless host's"
LC_ALL=C grep -qa "Board name     : Lakeside BBS" "$folder/KORVEL.APP" || fail "the form lacks the board's name"

# Code page 437 on the wire: the window's frame in the PC's box drawing
# (corner, line, corner), no UTF-8 of three bytes.
LC_ALL=C grep -qaP '\xDA\xC4' "$work/wire" || fail "no code page 437 box drawing on the wire"
if LC_ALL=C grep -qaP '[\xE0-\xEF][\x80-\xBF][\x80-\xBF]' "$work/wire"; then fail "UTF-8 on the wire"; fi

# systemd's Accept=yes: the unit's command line, each connection on its own
# standard input and output.
if command -v systemd-socket-activate >/dev/null; then
  port2=$(free_port)
  exec_line=$(sed -n 's/^ExecStart=//p' "$here/../docs/examples/korvel-telnet@.service" |
    sed -e "s|/usr/bin/korvel|$korvel|" -e "s|/srv/korvel/net|$work/net|" -e "s|/srv/korvel/spool|$work/spool2|")
  # shellcheck disable=SC2086
  systemd-socket-activate --inetd -a -l "127.0.0.1:$port2" $exec_line >"$work/activate.log" 2>&1 &
  activate_pid=$!
  wait_for 10 "systemd-socket-activate on port $port2" logged "$work/activate.log" "127.0.0.1:$port2" || fail "systemd-socket-activate did not listen"
  tmux -S "$work/tmux" new-window -d -t caller -n second \
    "TERM=ansi telnet 127.0.0.1 $port2; echo telnet ended; sleep 600"
  tmux -S "$work/tmux" pipe-pane -t caller:second -o "cat >>'$work/wire2'"
  seen2() { LC_ALL=C grep -qaF -- "$1" "$work/wire2" 2>/dev/null; }
  wait_for 60 "the desk's screen (socket activation)" seen2 $'\e[?1049h' || fail "no screen through socket activation"
  tmux -S "$work/tmux" send-keys -t caller:second C-] && sleep 0.5 && tmux -S "$work/tmux" send-keys -t caller:second "quit" Enter
  wait_for 30 "the socket-activated desk to end" seen2 "telnet ended" || fail "the socket-activated session did not end"
  # A visitor who saved nothing leaves no folder behind.
  [ "$(ls "$work/spool2" | wc -l)" -eq 0 ] || fail "socket activation: a folder left behind: $(ls "$work/spool2")"
fi

if [ "$failures" -ne 0 ]; then
  echo "inetd's log:" >&2
  cat "$work/inetd.log" >&2
  tmux -S "$work/tmux" capture-pane -p -t caller >&2
  exit 1
fi
echo "ok: a telnet caller through inetd saved the headless host's form; code page 437 on the wire"
