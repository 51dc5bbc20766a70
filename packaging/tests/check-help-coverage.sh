#!/usr/bin/env bash
# Takes the commands, options and backup subcommands from orvex's own help
# text and checks that the manual page describes each of them and that the
# bash completion offers exactly them, each in its place.
#   check-help-coverage.sh ORVEX MANUAL_PAGE COMPLETION_SCRIPT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

orvex=$1 page=$2 completion=$3

help=$("$orvex" help | sed 's/\x1b\[[0-9;]*m//g')

# "    word: text" is a command, "        -x, --long  text" an option of the
# command above it, "        word  text" below "Subcommands:" a backup
# subcommand.
declare -A options=()
commands=() subcommands=()
command='' in_subcommands=0
while IFS= read -r line; do
	if [[ $line =~ ^\ {4}([a-z]+):\  ]]; then
		command=${BASH_REMATCH[1]}
		commands+=("$command")
		in_subcommands=0
	elif [[ $line =~ Subcommands: ]]; then
		in_subcommands=1
	elif [[ $line =~ ^\ {8}(-[a-z]+),\ (--[a-z]+)\  ]]; then
		options[$command]+=" ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
	elif ((in_subcommands)) && [[ $line =~ ^\ {8}([a-z]+)\  ]]; then
		subcommands+=("${BASH_REMATCH[1]}")
	fi
done <<<"$help"

((${#commands[@]} >= 10)) || fail "found only ${#commands[@]} commands in the help text"
((${#subcommands[@]} >= 1)) || fail "found no backup subcommands in the help text"
[[ -n ${options[remount]:-} && -n ${options[update]:-} && -n ${options[reboot]:-} ]] ||
	fail "found no options of remount, update or reboot in the help text"

# The manual page: every command and subcommand is an item of its own, every
# option pair stands as in the help text.
manual=$(LC_ALL=C.UTF-8 MANWIDTH=200 MANPAGER=cat man -l -- "$page" 2>/dev/null)
for word in "${commands[@]}" "${subcommands[@]}"; do
	grep -Eq "^ {7}$word( |\$)" <<<"$manual" || fail "the manual page has no item for $word"
done
for command in "${!options[@]}"; do
	read -r -a pair <<<"${options[$command]}"
	for ((i = 0; i < ${#pair[@]}; i += 2)); do
		grep -Fq -- "${pair[i]}, ${pair[i + 1]}" <<<"$manual" ||
			fail "the manual page does not describe ${pair[i]}, ${pair[i + 1]}"
	done
done

# The completion, asked as bash asks it.
complete_words() { completion_offers "$completion" "$@"; }
sorted() { printf '%s\n' "$@" | sort | xargs; }
expect() {
	local what=$1 want=$2 got
	shift 2
	got=$(complete_words "$@")
	[[ $got == "$want" ]] || fail "completion of $what: offered [$got], expected [$want]"
}

# A request for help (-h, --help) is taken after every command word, and offered there.
expect "the command word" "$(sorted "${commands[@]}")" orvex ''
expect "the backup subcommand" "$(sorted "${subcommands[@]}" -h --help)" orvex backup ''
for command in "${commands[@]}"; do
	[[ $command == backup ]] && continue
	# shellcheck disable=SC2086
	expect "the options of $command" "$(sorted ${options[$command]:-} -h --help)" orvex "$command" ''
done
finish "the manual page and the completion cover the help text's ${#commands[@]} commands, their options and ${#subcommands[@]} subcommands"
