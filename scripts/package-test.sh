#!/usr/bin/env bash
# Tests the two Debian packages as an operator meets them, in a fresh
# minimal Debian 12 (debootstrap):
#  1. the quick checks first (scripts/package-check.sh: lintian, contents,
#     dependencies), which build the packages;
#  2. apt-get installs korvel alone, as an operator would (recommended
#     packages too), and the test counts what it pulls in (at most 15
#     packages beside korvel), its download and its disk;
#  3. as an ordinary user: the demo tour headless against the recorded
#     screens, a form saved, korvel-vga inspect and check;
#  4. the desk served over SSH from the installed files: the account, the
#     folders and the wrapper as the guide sets them up, the block of
#     /usr/share/doc/korvel/examples/sshd_config.example in the system's
#     sshd_config, Debian's sshd on a loopback port; a member connects from
#     a terminal (a tmux pane), fills in the form, and it is in the spool;
#  5. the same over telnet from the installed inetd.conf example, where the
#     program has --telnet;
#  6. apt-get adds korvel-window; korvel-demo opens its window on a private
#     Xvfb, saves a screenshot (Ctrl+F5) and ends on Esc;
#  7. both are removed and purged: nothing of theirs is left but the forms.
#
#   scripts/package-test.sh
#
# Needs root (debootstrap, chroot) and Debian's mirror. The bare system is
# made once and kept as a tarball in ${KORVEL_CACHE:-~/.cache/korvel}; a
# rerun unpacks it in seconds. KORVEL_DEBIAN_MIRROR overrides the mirror,
# which is otherwise the one apt is configured with.
# shellcheck disable=SC2016  # each check is a command run later by eval
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "package-test: needs root, for debootstrap and chroot" >&2
  exit 1
fi
scripts/setup.sh debootstrap xvfb xdotool tmux openssh-client telnet file

scripts/package-check.sh build-package
deb=$(readlink -f "$(ls build-package/korvel_*.deb)")
window_deb=$(readlink -f "$(ls build-package/korvel-window_*.deb)")

# The mirror apt already uses for Debian itself.
mirror=${KORVEL_DEBIAN_MIRROR:-}
if [ -z "$mirror" ]; then
  mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk '/^URIs:/ { uri = $2 } /^Suites:/ && / bookworm( |$)/ { print uri; exit }')
fi
if [ -z "$mirror" ]; then
  mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
fi
mirror=${mirror:-http://deb.debian.org/debian}

cache=${KORVEL_CACHE:-$HOME/.cache/korvel}
base=$cache/debian12-minbase.tar.gz
mkdir -p "$cache"
if [ ! -f "$base" ]; then
  echo "package-test: making a minimal Debian 12 from $mirror (once; kept in $base)" >&2
  fresh=$(mktemp -d)
  chmod 755 "$fresh"
  debootstrap --variant=minbase bookworm "$fresh" "$mirror" >"$cache/debootstrap.log" 2>&1 || {
    echo "package-test: debootstrap failed; see $cache/debootstrap.log" >&2
    rm -rf "$fresh"
    exit 1
  }
  chroot "$fresh" apt-get clean
  tar -C "$fresh" -czf "$base.part" .
  mv "$base.part" "$base"
  rm -rf "$fresh"
fi

root=$(mktemp -d /tmp/korvel-debian12.XXXXXX)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  tmux -S "$work/tmux" kill-server 2>/dev/null || true
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for m in tmp/.X11-unix dev/pts dev proc; do umount "$root/$m" 2>/dev/null || true; done
  rm -rf "$root" "$work"
}
trap cleanup EXIT
tar -C "$root" -xzf "$base"
chmod 755 "$root" # the root of a system, not a private temporary folder
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
# No service starts by itself in there: the test starts what it needs.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"

in_debian() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
as_member() {
  chroot --userspec=member:member "$root" env -i PATH=/usr/bin:/bin HOME=/home/member sh -c "cd && $1"
}

# apt-get install, as an operator runs it (recommended packages too); what
# apt said is kept in $work/apt-NAME.log.
apt_install() {
  local name=$1
  shift
  in_debian apt-get install -y "$@" >"$work/apt-$name.log" 2>&1 || {
    cat "$work/apt-$name.log" >&2
    exit 1
  }
}
# "N newly installed", "Need to get X MB", "After this operation, Y MB" of a log.
pulled() { sed -n 's/.* \([0-9]*\) newly installed.*/\1/p' "$work/apt-$1.log"; }
download() { sed -n 's/^Need to get \(.*\) of archives.*/\1/p' "$work/apt-$1.log"; }
disk() { sed -n 's/^After this operation, \(.*\) of additional disk space.*/\1/p' "$work/apt-$1.log"; }

# What the bare system holds, to tell what the packages leave behind.
find "$root" -xdev \( -path "$root/proc" -o -path "$root/dev" -o -path "$root/tmp" \) -prune -o -print |
  sed "s|^$root||" | sort >"$work/before.files"

echo "package-test: installing $(basename "$deb") with apt-get" >&2
cp "$deb" "$window_deb" "$root/tmp/"
in_debian apt-get update -qq
# What it would pull in without the recommended packages, for the record.
in_debian apt-get install --assume-no --no-install-recommends "/tmp/$(basename "$deb")" >"$work/apt-lean.log" 2>&1 || true
apt_install desk "/tmp/$(basename "$deb")"
in_debian useradd --create-home member
mkdir -p "$root/home/member/guide"
cp docs/guide/form.keys "$root/home/member/guide/"
chown -R --reference="$root/home/member" "$root/home/member/guide"

failures=0
check() {
  if eval "$2"; then echo "  ok   $1"; else echo "  FAIL $1" >&2; failures=$((failures + 1)); fi
}

echo "package-test: in the bare Debian 12:" >&2
desk_pulled=$(($(pulled desk) - 1))
check "apt-get pulls in at most 15 packages beside korvel (it pulled $desk_pulled: $(download desk), $(disk desk))" \
  '[ "$desk_pulled" -le 15 ]'
check "nothing of SDL2, X11, Wayland, PulseAudio, ALSA or a font is installed" \
  '! in_debian dpkg-query -W -f "\${Package}\n" | grep -Eq "^(libsdl|libx11|libwayland|libpulse|libasound|xfonts|fonts-)"'
check "korvel --version says 1.02" '[ "$(in_debian korvel --version)" = "korvel 1.02" ]'
check "the manual pages are installed" \
  '[ -f "$root/usr/share/man/man1/korvel.1.gz" ] && [ -f "$root/usr/share/man/man1/korvel-vga.1.gz" ]'
check "korvel-vga inspect finds no problem in the demo's KORVEL.VGA" \
  'in_debian korvel-vga inspect /usr/share/korvel/demo/KORVEL.VGA | tail -n 1 | grep -qx "result: no problems found"'
check "korvel-vga check finds the installed demo network clean (exit 0)" \
  'in_debian korvel-vga check /usr/share/korvel/demo >"$root/tmp/check.out" 2>&1'
check "korvel-demo plays the tour headless to its end (exit 0)" \
  'as_member "korvel-demo --display headless --keys /usr/share/korvel/tour.keys --snapshots tour >tour.out 2>&1"'
for shot in 01-menu 04-how-to-join-scrolled 05-board-list 07-map-cursor; do
  check "the tour's $shot looks as recorded" \
    "cmp -s '$root/home/member/tour/$shot.vram' 'tests/golden/tour-$shot.vram' &&
     cmp -s '$root/home/member/tour/$shot.pal' 'tests/golden/tour-$shot.pal'"
done
check "the exit screen ends the tour" "cmp -s '$root/home/member/tour/09-exit.screen' tests/golden/tour-09-exit.screen"
check "a member fills in and saves the form (exit 0)" \
  'as_member "korvel-demo --display headless --keys guide/form.keys >form.out 2>&1"'
check "the form is saved in the member's copy of the demo" \
  'grep -q "Aurora Borealis BBS" "$root/home/member/.local/share/korvel/demo/KORVEL.APP"'

# --- Served over SSH, from the installed files ---------------------------------
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# waits up to $1 seconds for the command in $2 to succeed
wait_for() {
  local limit=$1 i
  for ((i = 0; i < limit * 10; i++)); do
    if eval "$2"; then return 0; fi
    sleep 0.1
  done
  echo "  (waited ${limit} s for: $3)" >&2
  return 1
}
# A member at a terminal (a tmux pane of its own) running the command in $1;
# the keys typed as members type them: the menu's ninth item, the form, the
# board's name, Esc to save, Esc to leave the page, Esc to quit.
tmux_() { tmux -S "$work/tmux" "$@"; }
member_session() {
  local name=$1 command=$2 board=$3 spool_glob=$4
  tmux_ new-session -d -s "$name" -x 120 -y 45 "$command; echo \$? >'$work/$name.exit'; sleep 600"
  sleep 9  # the banner, the intro's fade and the menu opening: 5.8 s on the program's clock
  for _ in 1 2 3 4 5 6 7 8; do tmux_ send-keys -t "$name" Down; sleep 0.3; done
  tmux_ send-keys -t "$name" Enter
  sleep 4
  tmux_ send-keys -t "$name" -l "$board"
  sleep 1
  tmux_ send-keys -t "$name" Escape
  wait_for 30 "grep -qs \"Board name     : $board\" $spool_glob" "the form with \"$board\" in $spool_glob" || true
  sleep 3
  tmux_ send-keys -t "$name" Escape
  sleep 2
  tmux_ send-keys -t "$name" Escape
  wait_for 30 "[ -s '$work/$name.exit' ]" "the $name session to end" || true
}

echo "package-test: serving the desk over SSH:" >&2
apt_install ssh openssh-server
# The guide's set-up, from the installed files.
in_debian useradd --system --create-home --shell /bin/sh korvel
in_debian install -d -o root -g root -m 0755 /srv/korvel/net
in_debian install -d -o korvel -g korvel -m 0700 /srv/korvel/spool
in_debian sh -c 'cp /usr/share/korvel/demo/KORVEL.DAT /usr/share/korvel/demo/KORVEL.VGA /usr/share/korvel/demo/NODELIST.KVN /srv/korvel/net/'
in_debian install -m 0755 /usr/share/doc/korvel/examples/korvel-ssh-desk /usr/local/bin/
in_debian sh -c 'cat /usr/share/doc/korvel/examples/sshd_config.example >>/etc/ssh/sshd_config'
ssh-keygen -q -t ed25519 -N '' -C korvel-package-test -f "$work/jane.key"
mkdir -p "$root/home/korvel/.ssh"
printf 'environment="KORVEL_MEMBER=Jane Doe" %s\n' "$(cat "$work/jane.key.pub")" >"$root/home/korvel/.ssh/authorized_keys"
in_debian sh -c 'chown -R korvel:korvel /home/korvel/.ssh && chmod 0700 /home/korvel/.ssh && chmod 0600 /home/korvel/.ssh/authorized_keys'
mkdir -p "$root/run/sshd"
ssh_port=$(free_port)
check "sshd takes the example's block" 'in_debian /usr/sbin/sshd -t'
chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin /usr/sbin/sshd -D -e -p "$ssh_port" -o ListenAddress=127.0.0.1 \
  2>"$work/sshd.log" &
pids+=($!)
wait_for 20 "(exec 3<>/dev/tcp/127.0.0.1/$ssh_port) 2>/dev/null" "sshd on port $ssh_port" || cat "$work/sshd.log" >&2
member_session ssh "ssh -tt -F /dev/null -p $ssh_port -i '$work/jane.key' -o IdentitiesOnly=yes -o BatchMode=yes \
  -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR korvel@127.0.0.1" \
  "Jane's Lakeside BBS" "'$root'/srv/korvel/spool/jane-doe-*/KORVEL.APP"
check "over SSH, Jane's form is saved in her folder of the spool" \
  'grep -qs "Board name     : Jane'"'"'s Lakeside BBS" "$root"/srv/korvel/spool/jane-doe-*/KORVEL.APP'
check "the SSH session ends when she quits (exit 0)" '[ "$(cat "$work/ssh.exit" 2>/dev/null)" = 0 ]'
check "the network's folder was only read" \
  '[ "$(ls "$root/srv/korvel/net" | tr "\n" " ")" = "KORVEL.DAT KORVEL.VGA NODELIST.KVN " ]'

# --- Served over telnet, where the program has it ---------------------------------
if in_debian korvel --help | grep -q -- '--telnet' && [ -f "$root/usr/share/doc/korvel/examples/inetd.conf" ]; then
  echo "package-test: serving the desk over telnet (inetd):" >&2
  apt_install inetd openbsd-inetd
  telnet_port=$(free_port)
  # The example's service line, on a loopback port of the test's own.
  grep -v '^[[:space:]]*#' "$root/usr/share/doc/korvel/examples/inetd.conf" | grep -v '^[[:space:]]*$' |
    awk -v at="127.0.0.1:$telnet_port" '{ $1 = at; print }' >"$root/etc/inetd-korvel.conf"
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin /usr/sbin/inetd -d /etc/inetd-korvel.conf \
    >"$work/inetd.log" 2>&1 &
  pids+=($!)
  wait_for 20 "(exec 3<>/dev/tcp/127.0.0.1/$telnet_port) 2>/dev/null" "inetd on port $telnet_port" ||
    cat "$work/inetd.log" >&2
  # shellcheck disable=SC2034  # read by the check below
  before=$(find "$root/srv/korvel/spool" -mindepth 1 -maxdepth 1 | wc -l)
  member_session telnet "telnet 127.0.0.1 $telnet_port" "A caller's telnet board" "'$root'/srv/korvel/spool/*/KORVEL.APP"
  check "over telnet, the caller's form is saved in the spool" \
    'grep -qs "Board name     : A caller'"'"'s telnet board" "$root"/srv/korvel/spool/*/KORVEL.APP'
  check "... in a folder of its own" '[ "$(find "$root/srv/korvel/spool" -mindepth 1 -maxdepth 1 | wc -l)" -gt "$before" ]'
else
  echo "  skip telnet (this korvel has no --telnet, or no inetd.conf example is installed)"
fi

# --- The window ------------------------------------------------------------------
echo "package-test: adding $(basename "$window_deb"):" >&2
apt_install window "/tmp/$(basename "$window_deb")"
echo "  korvel-window pulled in $(($(pulled window) - 1)) packages beside itself: $(download window), $(disk window)"
for n in $(seq 90 140); do [ -e "/tmp/.X$n-lock" ] || break; done
Xvfb ":$n" -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 20 "[ -S /tmp/.X11-unix/X$n ]" "Xvfb on :$n"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
rm -f "$root"/home/member/.local/share/korvel/demo/korvel-*.png
chroot --userspec=member:member "$root" env -i PATH=/usr/bin:/bin HOME=/home/member DISPLAY=":$n" \
  sh -c 'cd && korvel-demo --display sdl --exit-wait 0; echo $? >/tmp/window.exit' >"$work/window.log" 2>&1 &
pids+=($!)
wid=
wait_for 30 'wid=$(DISPLAY=":$n" xdotool search --name "^Korvel Member Desk" 2>/dev/null | head -n 1); [ -n "$wid" ]' \
  "the window" || true
check "korvel-demo opens its window" '[ -n "$wid" ]'
if [ -n "$wid" ]; then
  sleep 8  # the intro, to the menu
  DISPLAY=":$n" xdotool windowfocus --sync "$wid" key ctrl+F5 2>/dev/null || true
  wait_for 20 '[ -s "$root/home/member/.local/share/korvel/demo/korvel-001.png" ]' "the screenshot" || true
  check "Ctrl+F5 in the window saves a screenshot of 320 x 200" \
    'file "$root/home/member/.local/share/korvel/demo/korvel-001.png" | grep -q "PNG image data, 320 x 200"'
  DISPLAY=":$n" xdotool windowfocus --sync "$wid" key Escape 2>/dev/null || true
fi
wait_for 30 '[ -s "$root/tmp/window.exit" ]' "the window's run to end" || true
check "Esc in the menu ends the window's run (exit 0)" '[ "$(cat "$root/tmp/window.exit" 2>/dev/null)" = 0 ]'

# --- Removed and purged ------------------------------------------------------------
echo "package-test: removing and purging both:" >&2
tmux_ kill-server 2>/dev/null || true
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
pids=()
umount "$root/tmp/.X11-unix" 2>/dev/null || true
in_debian dpkg -L korvel korvel-window 2>/dev/null | sort -u >"$work/owned.files"
in_debian apt-get purge -y korvel-window korvel >"$work/apt-purge.log" 2>&1 || cat "$work/apt-purge.log" >&2
check "dpkg knows neither package any more" \
  '! in_debian dpkg-query -W -f "\${Package} \${Status}\n" korvel korvel-window 2>/dev/null | grep -q .'
left=$(while read -r f; do
  if [ -e "$root$f" ] && ! grep -qxF "$f" "$work/before.files"; then echo "$f"; fi
done <"$work/owned.files" | tr '\n' ' ')
check "nothing of theirs is left (${left:-nothing})" '[ -z "$left" ]'
check "the forms are still there" 'ls "$root"/srv/korvel/spool/*/KORVEL.APP >/dev/null 2>&1'

if [ "$failures" -ne 0 ]; then
  echo "package-test: $failures checks failed" >&2
  exit 1
fi
echo "package-test: korvel pulls in $desk_pulled packages ($(download desk) to download, $(disk desk) on disk;" \
  "without recommended packages $(($(pulled lean) - 1)), $(download lean), $(disk lean));" \
  "korvel-window $(($(pulled window) - 1)) more ($(download window), $(disk window))"
