#!/usr/bin/env bash
# Forms carried to the coordinator by the real mailer. Two binkd of
# Debian's own on loopback, each with its configuration in a temporary
# folder: the board's (the shipped docs/examples/binkd-board.conf with this
# test's folders), which calls, and the coordinator's, which answers with a
# session password. Three members save forms through the headless host
# (two named with --member, one by a DOOR32.SYS); `korvel-vga send` (with
# the shipped docs/examples/korvel-send.conf) queues them, crashlistout
# lists them, the board polls, and the coordinator's CrashMail tosses the
# packets into a *.MSG netmail area without a complaint; `korvel-vga
# unpack` gives back every form byte for byte, from the packets and from the
# netmail area. Then: a second send adds nothing; a board binkd killed
# mid-session and started again delivers each form exactly once; a wrong
# session password delivers nothing and the form stays queued; a form
# edited after delivery is delivered again.
#
#   netmail-test.sh KORVEL KORVEL-VGA NETWORK-FOLDER
#
# Exit 77 (skipped) when binkd or crashmail is not installed. Every wait has
# a limit and says what it waited for.
set -uo pipefail
export LC_ALL=C

korvel=$(realpath "$1")
vga=$(realpath "$2")
network=$(realpath "$3")
examples=$(cd "$(dirname "$0")/../docs/examples" && pwd)
binkd=${BINKD:-/usr/sbin/binkd}

skip() {
  echo "SKIP: $*"
  exit 77
}
[ -x "$binkd" ] || skip "$binkd is not installed (apt-get install binkd)"
command -v crashmail >/dev/null || skip "crashmail is not installed (apt-get install crashmail)"
command -v crashlistout >/dev/null || skip "crashlistout is not installed (apt-get install crashmail)"

work=$(mktemp -d)
work=$(cd "$work" && pwd -P)
coord_pid=
board_pid=
cleanup() {
  [ -n "$board_pid" ] && kill -9 -- "-$board_pid" 2>/dev/null
  for pid in $board_pid $coord_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { echo "-- $*"; }

# wait_for SECONDS WHAT COMMAND...: runs COMMAND every 50 ms until it
# succeeds, at most SECONDS.
wait_for() {
  local limit=$1 what=$2 i
  shift 2
  for ((i = 0; i < limit * 20; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  fail "waited ${limit} s for $what"
  return 1
}

board=$work/board
coord=$work/coord
mkdir -p "$work/net" "$work/spool" "$work/expected" "$work/received" \
  "$board/outb" "$board/inb" \
  "$coord/outb" "$coord/inb" "$coord/tmp" "$coord/netmail" "$coord/bad" "$coord/cmtmp"
cp "$network/KORVEL.DAT" "$network/KORVEL.VGA" "$network/NODELIST.KVN" "$work/net/"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null ||
  echo $((20000 + RANDOM % 20000)))

# The board: the shipped example with this test's folders, calling the
# coordinator on loopback.
sed -e "s|/var/spool/ftn|$board|g" -e "s|/var/log/binkd/binkd|$board/binkd.log|" -e "s|/run/ftn|$board|" \
  -e "s|coordinator.example.org|127.0.0.1:$port|" "$examples/binkd-board.conf" >"$work/board.conf"
grep -q "^node 77:7701/1@korvel 127.0.0.1:$port SECRET\$" "$work/board.conf" ||
  { echo "the example binkd-board.conf has no node line for the coordinator" >&2; exit 1; }
grep -q "^domain korvel $board/outb 77\$" "$work/board.conf" ||
  { echo "the example binkd-board.conf has no domain line with its outbound" >&2; exit 1; }
sed "s|127.0.0.1:$port SECRET|127.0.0.1:$port WRONG|" "$work/board.conf" >"$work/board-wrong.conf"
# For the kill: slow enough to be stopped inside the session.
{ cat "$work/board.conf"; echo "limit-rate 2k *"; echo "oblksize 512"; } >"$work/board-slow.conf"
# After the kill the dead session's busy flag stands; binkd removes a flag
# older than kill-old-bsy, here after a second instead of the example's 12 hours.
sed "s|^kill-old-bsy 12h\$|kill-old-bsy 1|" "$work/board.conf" >"$work/board-restart.conf"
grep -q "^kill-old-bsy 1\$" "$work/board-restart.conf" || { echo "the example has no kill-old-bsy line" >&2; exit 1; }

# The coordinator: answers on loopback, knows the board by its password.
cat >"$work/coord.conf" <<CONF
domain korvel $coord/outb 77
address 77:7701/1@korvel
sysname "Net 7701 Coordinator"
location "Toronto, ON"
sysop "Coordinator"
nodeinfo 115200,TCP,BINKP
log $coord/binkd.log
loglevel 4
conlog 0
pid-file $coord/binkd.pid
inbound $coord/inb
inbound-nonsecure $coord/inb-unsecure
temp-inbound $coord/tmp
iport $port
bindaddr 127.0.0.1
node 77:7701/10@korvel - SECRET
CONF
mkdir -p "$coord/inb-unsecure"
cat >"$coord/crashmail.prefs" <<PREFS
SYSOP "Coordinator"
LOGFILE "$coord/crashmail.log"
LOGLEVEL 5
DUPEFILE "$coord/crashmail.dupes" 200
DUPEMODE BAD
DEFAULTZONE 77
INBOUND "$coord/inb"
OUTBOUND "$coord/outb"
TEMPDIR "$coord/cmtmp"
CREATEPKTDIR "$coord/cmtmp"
PACKETDIR "$coord/outb"
STATSFILE "$coord/crashmail.stats"
AKA 77:7701/1.0
DOMAIN "korvel"
NODE 77:7701/10.0 "" "SECRET"
NETMAIL "NETMAIL" 77:7701/1.0 MSG "$coord/netmail"
AREA "BAD" 77:7701/1.0 MSG "$coord/bad"
PREFS

# korvel-vga send: the shipped example with this test's folders.
sed -e "s|/srv/korvel/spool|$work/spool|" -e "s|/srv/korvel/net|$work/net|" -e "s|/var/spool/ftn/outb|$board/outb|" \
  -e "s|^wait 60\$|wait 20|" "$examples/korvel-send.conf" >"$work/send.conf"

"$binkd" -s "$work/coord.conf" >"$coord/stdout" 2>&1 &
coord_pid=$!
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
wait_for 10 "the coordinator's binkd to listen on port $port" port_open || { cat "$coord/stdout" >&2; exit 1; }

# --- Three members save their forms ------------------------------------------
printf '2\r\n5\r\n38400\r\nKorvel BBS\r\n7\r\n\x8fsa \x99berg\r\nasa\r\n100\r\n60\r\n1\r\n1\r\n' >"$work/DOOR32.SYS"
members=(jane john asa)
declare -A who=([jane]="--member|Jane Doe" [john]="--member|John Roe" [asa]="--dropfile|$work/DOOR32.SYS")
declare -A slug=([jane]=jane-doe [john]=john-roe [asa]=sa-berg)
# member KEY TEXT: the member opens the form, types TEXT into the field
# where the cursor is (the board's name, or after Down the next one), saves
# it with Esc and leaves.
member() {
  local key=$1 text=$2 option value
  option=${who[$key]%%|*}
  value=${who[$key]#*|}
  cat >"$work/$key.keys" <<KEYS
wait:6500
Down Down Down Down Down Down Down Down wait:400 Enter wait:3000
$text
Esc wait:3000 Esc wait:1500 Esc wait:5000
KEYS
  "$korvel" --display headless -C "$work/net" --forms-spool "$work/spool" "$option" "$value" \
    --keys "$work/$key.keys" >"$work/$key.out" 2>&1 || fail "$key's session ended with $? ($(tail -3 "$work/$key.out"))"
}
# The form each member has now, kept for comparing.
keep_forms() {
  local key folder
  rm -f "$work/expected/"*
  for key in "${members[@]}"; do
    folder=$(grep -l . "$work/spool/"*/.member | xargs grep -l -F -x -- "$(member_name "$key")" | head -1)
    cp "$(dirname "$folder")/KORVEL.APP" "$work/expected/${slug[$key]}.APP"
  done
}
member_name() {
  case $1 in
    jane) echo "Jane Doe" ;;
    john) echo "John Roe" ;;
    asa) printf '\x8fsa \x99berg' ;;
  esac
}

# unpacked_match DIR: each member's form is in DIR exactly once, under the
# member's name, byte for byte.
unpacked_match() {
  local dir=$1 key files
  for key in "${members[@]}"; do
    mapfile -t files < <(for f in "$dir/${slug[$key]}-"*.APP; do cmp -s "$f" "$work/expected/${slug[$key]}.APP" && echo "$f"; done)
    [ "${#files[@]}" -eq 1 ] || fail "$dir holds ${#files[@]} copies of ${slug[$key]}'s form as saved, not 1"
  done
}

# toss: the coordinator's CrashMail tosses its inbound; its log must hold no
# complaint and nothing may go to the bad area.
toss() {
  : >"$coord/crashmail.log"
  crashmail SETTINGS "$coord/crashmail.prefs" TOSS >"$coord/crashmail.out" 2>&1 || fail "crashmail ended with $?"
  if grep -E '^[%!]' "$coord/crashmail.log" >&2; then fail "crashmail complains (above)"; fi
  grep -q "Bad messages:      0   Duplicate messages:      0" "$coord/crashmail.log" ||
    fail "crashmail found bad or duplicate messages: $(grep Bad "$coord/crashmail.log")"
  [ -z "$(ls -A "$coord/bad")" ] || fail "messages went to the bad area"
  [ -z "$(ls "$coord/inb"/*.pkt 2>/dev/null)" ] || fail "crashmail left packets in the inbound"
}
netmail_count() { ls "$coord/netmail" | grep -c '\.msg$'; }

# poll CONFIG: the board calls the coordinator once.
poll() {
  timeout 60 "$binkd" -p -P 77:7701/1 "$1" >>"$board/stdout" 2>&1
}
# received: the packets in the coordinator's inbound, copied aside for unpack.
inbound_has_packet() { ls "$coord/inb"/*.pkt >/dev/null 2>&1; }
take_received() {
  local dir=$work/received/$1
  mkdir -p "$dir"
  cp "$coord/inb"/*.pkt "$dir/" 2>/dev/null
}

# collect ROUND MESSAGES: what arrived is copied aside, tossed (the netmail
# area then holds MESSAGES in all) and unpacked from the packets into
# back/ROUND.
collect() {
  local round=$1 messages=$2
  take_received "$round"
  toss
  [ "$(netmail_count)" -eq "$messages" ] || fail "the netmail area holds $(netmail_count) messages, not $messages"
  mkdir -p "$work/back/$round"
  "$vga" unpack "$work/received/$round/"*.pkt --into "$work/back/$round" >"$work/unpack$round.out" 2>&1 ||
    fail "unpack of round $round ended with $?: $(cat "$work/unpack$round.out")"
}

step "three members save their forms"
member jane '"Jane'"'"'s Aurora BBS"'
member john '"John'"'"'s Prairie BBS"'
member asa '"The Fjord BBS"'
keep_forms
[ "$(ls "$work/spool" | wc -l)" -eq 3 ] || fail "the spool holds $(ls "$work/spool" | wc -l) member folders, not 3"

step "send queues them; crashlistout lists them for the coordinator"
"$vga" send --config "$work/send.conf" >"$work/send1.out" 2>&1 || fail "send ended with $?: $(cat "$work/send1.out")"
grep -q "^3 forms in $board/outb/1e150001.out" "$work/send1.out" || fail "send did not queue 3 forms: $(cat "$work/send1.out")"
crashlistout "$board/outb" 77 >"$work/listout1" 2>&1
grep -q "77:7701/1 .*1e150001.out" "$work/listout1" || fail "crashlistout does not list the packet: $(cat "$work/listout1")"

step "the board polls; the packet arrives; CrashMail tosses it"
poll "$work/board.conf" || fail "the poll ended with $?"
wait_for 10 "the packet in the coordinator's inbound" inbound_has_packet
collect 1 3
unpacked_match "$work/back/1"
mkdir -p "$work/back1-msg"
"$vga" unpack "$coord/netmail/"*.msg --into "$work/back1-msg" >"$work/unpack1-msg.out" 2>&1 ||
  fail "unpack of the netmail area ended with $?: $(cat "$work/unpack1-msg.out")"
unpacked_match "$work/back1-msg"
for name in "Jane Doe" "John Roe"; do
  grep -q "(from \"$name\")" "$work/unpack1-msg.out" || fail "no message in the netmail area is from $name"
done
grep -q "$(printf '(from "\x8fsa \x99berg")')" "$work/unpack1-msg.out" || fail "the drop file's member is not the sender"
[ "$(ls "$board/outb" | grep -c -E '\.(out|bsy|csy)$')" -eq 0 ] || fail "the board's outbound still holds: $(ls "$board/outb")"

step "a second send adds nothing"
"$vga" send --config "$work/send.conf" >"$work/send2.out" 2>&1 || fail "the second send ended with $?"
grep -q "^nothing new to send" "$work/send2.out" || fail "the second send sent: $(cat "$work/send2.out")"
[ -z "$(ls "$board/outb" | grep -E '\.(out|cut|flo|clo)$')" ] || fail "the second send wrote: $(ls "$board/outb")"

step "binkd killed mid-session, started again, delivers each form once"
member jane 'Down "Yellowknife, NT"'
member john 'Down "Regina, SK"'
member asa 'Down "Thunder Bay, ON"'
keep_forms
"$vga" send --config "$work/send.conf" >"$work/send3.out" 2>&1 || fail "send ended with $?: $(cat "$work/send3.out")"
# In a process group of its own: binkd runs the session in a child, and the
# kill takes both.
setsid "$binkd" -p -P 77:7701/1 "$work/board-slow.conf" >>"$board/stdout" 2>&1 &
board_pid=$!
partial_arrived() { [ -n "$(find "$coord/tmp" -type f -size +0 2>/dev/null)" ]; }
wait_for 20 "a part of the packet in the coordinator's temporary inbound" partial_arrived
kill -9 -- "-$board_pid"
wait "$board_pid" 2>/dev/null
gone() { ! pgrep -g "$board_pid" >/dev/null; }
wait_for 10 "the killed binkd's processes to end" gone
board_pid=
inbound_has_packet && fail "the packet arrived whole before binkd was killed (the kill came too late)"
delivered_after_restart() {
  poll "$work/board-restart.conf"
  inbound_has_packet
}
wait_for 30 "the restarted binkd to deliver the packet" delivered_after_restart
collect 2 6
unpacked_match "$work/back/2"
[ "$(ls "$work/back/2" | wc -l)" -eq 3 ] || fail "after the restart $(ls "$work/back/2" | wc -l) forms arrived, not 3"

step "a wrong password delivers nothing; the form stays queued"
member jane 'Down Down "867-555-0199"'
keep_forms
"$vga" send --config "$work/send.conf" >"$work/send4.out" 2>&1 || fail "send ended with $?: $(cat "$work/send4.out")"
grep -q "^1 form in" "$work/send4.out" || fail "the edited form was not queued: $(cat "$work/send4.out")"
poll "$work/board-wrong.conf"
inbound_has_packet && fail "a session with the wrong password delivered a packet"
grep -q -i "password" "$coord/binkd.log" || fail "the coordinator's log says nothing of the password"
[ -f "$board/outb/1e150001.out" ] || fail "the queued packet left the outbound: $(ls "$board/outb")"
crashlistout "$board/outb" 77 | grep -q "1e150001.out" || fail "crashlistout no longer lists the queued packet"

step "the form edited after delivery is delivered again"
poll "$work/board.conf" || fail "the poll ended with $?"
wait_for 10 "the edited form in the coordinator's inbound" inbound_has_packet
collect 3 7
for f in "$work/back/3/"*.APP; do
  cmp -s "$f" "$work/expected/jane-doe.APP" || fail "the form delivered again is not Jane's as edited: $f"
done
[ "$(ls "$work/back/3" | wc -l)" -eq 1 ] || fail "$(ls "$work/back/3" | wc -l) forms arrived for the one edited"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures; the logs: $board/binkd.log $coord/binkd.log $coord/crashmail.log (KEEP=1 keeps them)" >&2
  exit 1
fi
echo "forms went through binkd to the coordinator's netmail area, each once, byte for byte"
