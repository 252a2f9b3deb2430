#!/usr/bin/env bash
# The desk served over SSH, as members meet it: starts its own sshd on a
# loopback port (its own host key, one authorised test key, a config in a
# temporary folder; no system service, no system file touched) whose
# ForceCommand runs korvel headless with --forms-spool, set up as
# docs/sshd_config.example says. Three members connect at once (two named
# by their keys, one guest) and each fills in their own board's name; the spool then
# holds three separate forms, each with exactly its own bytes. A fourth
# connection as a member who saved before finds their form and adds to it.
#
#   ssh-desk-test.sh KORVEL NETWORK-FOLDER
#
# Exit 77 (skipped) when sshd or the ssh client is not installed. Every wait
# has a limit, so the test never hangs.
set -uo pipefail

korvel=$(realpath "$1")
network=$(realpath "$2")
sshd=${SSHD:-/usr/sbin/sshd}

skip() {
  echo "SKIP: $*"
  exit 77
}
[ -x "$sshd" ] || skip "$sshd is not installed (apt-get install openssh-server)"
command -v ssh >/dev/null || skip "ssh is not installed (apt-get install openssh-client)"
command -v ssh-keygen >/dev/null || skip "ssh-keygen is not installed"
# As root, sshd wants its privilege separation folder, which its service
# (or scripts/setup.sh) makes.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  skip "/run/sshd is missing (scripts/setup.sh makes it)"
fi

work=$(mktemp -d)
work=$(cd "$work" && pwd -P)  # sshd wants absolute paths
sshd_pid=
cleanup() {
  if [ -n "$sshd_pid" ]; then kill "$sshd_pid" 2>/dev/null; wait "$sshd_pid" 2>/dev/null; fi
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mkdir -p "$work/net" "$work/spool" "$work/barrier"
cp "$network/KORVEL.DAT" "$network/KORVEL.VGA" "$network/NODELIST.KVN" "$work/net/"
chmod 0444 "$work/net/"*
chmod 0555 "$work/net"

ssh-keygen -q -t ed25519 -N '' -C korvel-test-host -f "$work/host_key" || exit 1
# The members' keys, as the example set-up has them: a key's line names its
# member; the guest's names none.
: >"$work/authorized_keys"
for who in jane:"Jane Doe" john:"John Roe" guest:; do
  key=${who%%:*}
  ssh-keygen -q -t ed25519 -N '' -C "korvel-test-$key" -f "$work/$key.key" || exit 1
  member=${who#*:}
  if [ -n "$member" ]; then
    printf 'environment="KORVEL_MEMBER=%s" %s\n' "$member" "$(cat "$work/$key.key.pub")" >>"$work/authorized_keys"
  else
    cat "$work/$key.key.pub" >>"$work/authorized_keys"
  fi
done

# What ForceCommand runs: the example's korvel-ssh-desk, on the headless
# host with the key script on standard input. For the test it first waits
# (up to 20 s) until every session of its round has connected, so that
# their desks run side by side; the round ("round-N", N sessions) is the
# command the client asked for.
cat >"$work/desk.sh" <<WRAPPER
#!/bin/sh
round=\${SSH_ORIGINAL_COMMAND:-round-1}
touch "$work/barrier/\$round.\$\$"
for _ in \$(seq 200); do
  [ "\$(ls "$work/barrier" | grep -c "^\$round\\.")" -ge "\${round#*-}" ] && break
  sleep 0.1
done
set -- --display headless -C "$work/net" --forms-spool "$work/spool" --keys /dev/stdin
if [ -n "\${KORVEL_MEMBER:-}" ]; then set -- "\$@" --member "\$KORVEL_MEMBER"; fi
exec timeout 60 "$korvel" "\$@"
WRAPPER
chmod 0755 "$work/desk.sh"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null ||
  echo $((20000 + RANDOM % 20000)))

# The test's own server settings, then the shipped example's block for the
# desk's account, with this user and this wrapper in it.
cat >"$work/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
AuthenticationMethods publickey
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
LogLevel ERROR
CONFIG
example=$(dirname "$0")/../docs/sshd_config.example
grep -v '^[[:space:]]*#' "$example" | grep -v '^[[:space:]]*$' |
  sed -e "s|^Match User korvel\$|Match User $(id -un)|" -e "s|/usr/local/bin/korvel-ssh-desk|$work/desk.sh|" \
    >>"$work/sshd_config"
grep -q "ForceCommand $work/desk.sh" "$work/sshd_config" || { echo "the example has no ForceCommand line" >&2; exit 1; }

"$sshd" -t -f "$work/sshd_config" || { echo "sshd does not accept the test's config" >&2; exit 1; }
# The example lets a crowd log in at once: sshd's default MaxStartups
# (10:30:100) dropped 10 of 40 members connecting in the same moment.
startups=$("$sshd" -T -f "$work/sshd_config" | awk '$1 == "maxstartups" { split($2, m, ":"); print m[1] }')
[ "${startups:-0}" -ge 40 ] || fail "the example's MaxStartups lets only ${startups:-?} members log in at once (40 wanted)"
"$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!

# Ready when the port answers (at most 10 s).
ready=
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then ready=1; break; fi
  kill -0 "$sshd_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$ready" ] || { echo "sshd did not start:" >&2; cat "$work/sshd.log" >&2; exit 1; }

connect() {  # connect ROUND KEY KEYS-FILE OUT
  timeout 90 ssh -F /dev/null -T -p "$port" -i "$work/$2.key" -o IdentitiesOnly=yes -o BatchMode=yes \
    -o StrictHostKeyChecking=no -o UserKnownHostsFile="$work/known_hosts" -o ConnectTimeout=10 \
    -o LogLevel=ERROR "$(id -un)@127.0.0.1" "$1" <"$3" >"$4.out" 2>"$4.err"
}

# The demo network's menu: the form is the ninth item. The editor starts on
# the board's name; Enter goes to the city.
at_form='wait:6500 Down Down Down Down Down Down Down Down Enter wait:4000'
typed() { printf '%s "%s" Esc wait:5000 Esc wait:3000 Esc wait:20000\n' "$at_form" "$1" >"$work/$2.keys"; }
typed "Jane's Lakeside BBS" jane
typed "John's Prairie Board" john
typed "A guest's board" guest

connect round-3 jane "$work/jane.keys" "$work/jane" &
p1=$!
connect round-3 john "$work/john.keys" "$work/john" &
p2=$!
connect round-3 guest "$work/guest.keys" "$work/guest" &
p3=$!
for who in jane:$p1 john:$p2 guest:$p3; do
  wait "${who#*:}" || fail "${who%%:*}'s session ended with $?: $(cat "$work/${who%%:*}.err")"
done

mapfile -t folders < <(ls "$work/spool")
[ "${#folders[@]}" -eq 3 ] || fail "the spool holds ${#folders[@]} folders, not 3: ${folders[*]}"
jane_dir=$(ls -d "$work"/spool/jane-doe-* 2>/dev/null | head -1)
john_dir=$(ls -d "$work"/spool/john-roe-* 2>/dev/null | head -1)
guest_dir=$(ls -d "$work"/spool/session.* 2>/dev/null | head -1)
for d in "$jane_dir" "$john_dir" "$guest_dir"; do
  [ -n "$d" ] && [ "$(ls "$d")" = KORVEL.APP ] || fail "a folder holds other than one form: $d: $(ls "$d" 2>&1)"
  [ "$(stat -c %a "$d" 2>/dev/null)" = 700 ] || fail "$d is not private: $(stat -c %a "$d" 2>&1)"
done
# Each form holds its own name and no other's, and apart from the name the
# three are the same bytes.
same() { sed "s/Board name     : $2 */Board name     : NAME/" "$1"; }
grep -q "Board name     : Jane's Lakeside BBS" "$jane_dir/KORVEL.APP" || fail "Jane's form lacks her board"
grep -q "John" "$jane_dir/KORVEL.APP" && fail "Jane's form holds John's typing"
grep -q "Board name     : John's Prairie Board" "$john_dir/KORVEL.APP" || fail "John's form lacks his board"
grep -q "Jane" "$john_dir/KORVEL.APP" && fail "John's form holds Jane's typing"
if ! cmp -s <(same "$jane_dir/KORVEL.APP" "Jane's Lakeside BBS") <(same "$john_dir/KORVEL.APP" "John's Prairie Board") ||
  ! cmp -s <(same "$jane_dir/KORVEL.APP" "Jane's Lakeside BBS") <(same "$guest_dir/KORVEL.APP" "A guest's board"); then
  fail "the forms differ beyond the typed names"
fi
cp "$john_dir/KORVEL.APP" "$work/john.before"

# Jane comes back: her form is there, and she adds her city.
printf '%s Enter "Toronto" Esc wait:5000 Esc wait:3000 Esc wait:20000\n' "$at_form" >"$work/again.keys"
connect round-1 jane "$work/again.keys" "$work/again" || fail "Jane's second session ended with $?: $(cat "$work/again.err")"
grep -q "Board name     : Jane's Lakeside BBS" "$jane_dir/KORVEL.APP" || fail "Jane's second visit did not find her form"
grep -q "City, province : Toronto" "$jane_dir/KORVEL.APP" || fail "Jane's second visit was not saved"
cmp -s "$john_dir/KORVEL.APP" "$work/john.before" || fail "John's form changed in Jane's session"
[ "$(ls "$work/spool" | wc -l)" -eq 3 ] || fail "the second visit made a new folder"
# The network's folder was only read.
[ "$(ls "$work/net" | tr '\n' ' ')" = "KORVEL.DAT KORVEL.VGA NODELIST.KVN " ] || fail "the network's folder changed: $(ls "$work/net")"

if [ "$failures" -ne 0 ]; then
  echo "sshd's log:" >&2
  cat "$work/sshd.log" >&2
  exit 1
fi
echo "ok: three members at once over SSH, three forms apart; a member's return finds their form"
