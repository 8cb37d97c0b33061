#!/usr/bin/env bash
# The Windows race executable on a terminal, as a user meets it: under Wine in tmux, with
# `--color always` and no TERM, so that colours go through the console calls
# (SetConsoleTextAttribute), which Wine's console shows on the terminal as SGR sequences.
#
# Usage: console_colours_wine.sh RACE_STANDIN_EXE WINE_COMMAND...
# (the emulator command runs the .exe)
#
# Neither screen depends on how soon Wine starts the tool: the green one comes from a run whose
# filter leaves no test (it starts no tool and passes), the red one from a run whose stand-in tool
# delivers on both channels (it fails whether or not the tool was up in time).
set -euo pipefail

exe=$1
shift
wine_command=("$@")
# Each screen gets a tmux server of its own (a server just told to quit may still hold its socket
# when the next session would start on it), on a socket in a directory removed at the end.
sockets=$(mktemp -d)
socket_of() { echo "$sockets/$1"; }
socket=""
tmux_cmd() { tmux -S "$socket" -f /dev/null "$@"; }
clean_up() {
    for screen in filtered both; do
        socket=$(socket_of "$screen")
        tmux_cmd kill-server >/dev/null 2>&1 || true
    done
    rm -rf "$sockets"
}
trap clean_up EXIT

# Runs the executable in a fresh pane of the tmux server named $1, with STANDIN_MODE=$2 and the
# further arguments after `--color always`; prints the screen once it has ended.
screen_of() {
    local name=$1 mode=$2 program
    shift 2
    program=$(printf '%q ' env -u TERM "STANDIN_MODE=$mode" "${wine_command[@]}" "$exe" \
        --color always "$@")
    # The pane stays open after the program, so that its last screen can be read.
    socket=$(socket_of "$name")
    tmux_cmd new-session -d -x 160 -y 50 "$program; echo \"EXIT=\$?\"; sleep 600"
    local screen=""
    for _ in $(seq 600); do
        screen=$(tmux_cmd capture-pane -p -e)
        if [[ $screen == *EXIT=* ]]; then
            printf '%s\n' "$screen"
            tmux_cmd kill-server >/dev/null 2>&1 || true
            return
        fi
        sleep 0.1
    done
    printf 'the program did not end within 60 s; last screen:\n%s\n' "$screen" >&2
    return 1
}

failures=0
expect() {
    local what=$1 screen=$2 text=$3
    if [[ $screen != *"$text"* ]]; then
        printf 'FAIL: %s: the screen lacks %q\n%s\n' "$what" "$text" "$screen" >&2
        failures=$((failures + 1))
    fi
}

esc=$'\e'
name=stream_and_hook_check_deliver_exactly_once

passed=$(screen_of filtered hook_only no_test_has_this_name)
expect "passing run" "$passed" "running 0 tests"
expect "passing run" "$passed" \
    "test result: ${esc}[32mok${esc}[39m. 0 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out;"
expect "passing run" "$passed" "EXIT=0"

failed=$(screen_of both both)
expect "failing run" "$failed" "test $name ... ${esc}[31mFAILED"
expect "failing run" "$failed" "test result: ${esc}[31mFAILED${esc}[39m. 0 passed; 1 failed;"
expect "failing run" "$failed" "EXIT=101"

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "console colours shown as expected"
