#!/usr/bin/env bash
# The manual pages build, and each names every option, command and choice
# that the program's own --help lists, so that a new option cannot be left
# out of them.
#
#   man_pages.sh SCDOC GROFF MAN-SOURCE-DIR KORVEL KORVEL-VGA
set -uo pipefail
scdoc=$1
groff=$2
sources=$3
korvel=$4
korvel_vga=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The page as plain text: no bold or underline, no hyphenation, long lines,
# so that an option is never split.
render() {
  local page=$1
  if ! "$scdoc" <"$sources/$page.1.scd" >"$work/$page.1" 2>"$work/$page.err"; then
    fail "$page.1.scd does not build: $(cat "$work/$page.err")"
    return 1
  fi
  if [ ! -s "$work/$page.1" ]; then
    fail "$page.1.scd builds an empty page"
    return 1
  fi
  if [ -n "$groff" ]; then
    "$groff" -k -man -Tascii -ww -rHY=0 -rLL=200n -P-cbou "$work/$page.1" >"$work/$page.txt" 2>"$work/$page.warnings"
    if [ -s "$work/$page.warnings" ]; then
      fail "$page.1: groff warns: $(cat "$work/$page.warnings")"
    fi
  else
    # Without groff, the roff source itself, with its escaped hyphens plain.
    sed 's/\\-/-/g; s/\\fB//g; s/\\fI//g; s/\\fR//g' "$work/$page.1" >"$work/$page.txt"
  fi
}

# From a CLI11 help text: every option name ("-C", "--directory"), one a line.
options_of() {
  awk '/^[A-Za-z]+:$/ { section = $1; next }
       section == "Options:" && $1 ~ /^-/ { print $1 }' |
    tr ',' '\n' | grep -E '^--?[A-Za-z]'
}

# The values of a fixed choice, "{auto,headless,sdl,terminal}", one a line.
choices_of() {
  grep -oE '\{[^}]*\}' | tr -d '{}' | tr ',' '\n' | grep -E '^[A-Za-z]' | sort -u
}

# The subcommands a help text lists.
subcommands_of() {
  awk '/^[A-Za-z]+:$/ { section = $1; next }
       section == "Subcommands:" && NF > 0 { print $1 }'
}

mentions() {
  grep -qE -- "(^|[^A-Za-z0-9-])$2([^A-Za-z0-9-]|$)" "$work/$1.txt"
}

# check PAGE WHAT HELP-TEXT
check_help() {
  local page=$1 what=$2 help=$3 name count=0
  while read -r name; do
    count=$((count + 1))
    mentions "$page" "$name" || fail "$page(1) does not mention $name, which '$what --help' lists"
  done < <(options_of <<<"$help")
  [ "$count" -gt 0 ] || fail "'$what --help' lists no options; is it still a CLI11 help text?"
  while read -r name; do
    mentions "$page" "$name" || fail "$page(1) does not mention the value $name, which '$what --help' offers"
  done < <(choices_of <<<"$help")
}

if render korvel; then
  check_help korvel korvel "$("$korvel" --help)"
fi

if render korvel-vga; then
  help=$("$korvel_vga" --help)
  check_help korvel-vga korvel-vga "$help"
  commands=$(subcommands_of <<<"$help")
  [ -n "$commands" ] || fail "'korvel-vga --help' lists no commands"
  for command in $commands; do
    mentions korvel-vga "$command" || fail "korvel-vga(1) does not mention the command $command"
    check_help korvel-vga "korvel-vga $command" "$("$korvel_vga" "$command" --help)"
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures problems; the manual pages are docs/man/*.scd" >&2
  exit 1
fi
echo "the manual pages build and name every option"
