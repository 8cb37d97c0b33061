#!/usr/bin/env bash
# The Windows race executable on a terminal, as a user meets it: under Wine in tmux, with
# `--color always` and no TERM, so that colours go through the console calls
# (SetConsoleTextAttribute), which Wine's console shows on the terminal as SGR sequences.
#
# Usage: console_colours_wine.sh RACE_STANDIN_EXE WINE_COMMAND...
# (the stand-in tool makes the pass and the failure certain; the emulator command runs the .exe)
set -euo pipefail

exe=$1
shift
# Each screen gets a tmux server of its own (a server just told to quit may still hold its socket
# when the next session would start on it), on a socket in a directory removed at the end.
sockets=$(mktemp -d)
socket_of() { echo "$sockets/$1"; }
socket=""
tmux_cmd() { tmux -S "$socket" -f /dev/null "$@"; }
clean_up() {
    for mode in hook_only both; do
        socket=$(socket_of "$mode")
        tmux_cmd kill-server >/dev/null 2>&1 || true
    done
    rm -rf "$sockets"
}
trap clean_up EXIT

# Runs the executable with STANDIN_MODE=$1 in a fresh pane; prints the screen once it has ended.
screen_of() {
    local mode=$1 program
    shift
    program=$(printf '%q ' env -u TERM "STANDIN_MODE=$mode" "$@" "$exe" --color always)
    # The pane stays open after the program, so that its last screen can be read.
    socket=$(socket_of "$mode")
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

# The race reads the tool's info.json once, 500 ms after starting it, as it must; on a busy
# machine Wine may not have the stand-in running by then, and the run fails with "info.json
# missing" whatever the colours. Such a run says nothing about colours, so it is run again, up to
# five times in all. The failing run below fails at one check or another whatever the timing.
passed=""
for attempt in 1 2 3 4 5; do
    passed=$(screen_of hook_only "$@")
    [[ $passed == *"info.json missing"* ]] || break
    echo "attempt $attempt: the stand-in was not up within 500 ms; running again" >&2
done
expect "passing run" "$passed" "test $name ... ${esc}[32mok"
expect "passing run" "$passed" "test result: ${esc}[32mok${esc}[39m. 1 passed; 0 failed;"
expect "passing run" "$passed" "EXIT=0"

failed=$(screen_of both "$@")
expect "failing run" "$failed" "test $name ... ${esc}[31mFAILED"
expect "failing run" "$failed" "test result: ${esc}[31mFAILED${esc}[39m. 0 passed; 1 failed;"
expect "failing run" "$failed" "EXIT=101"

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "console colours shown as expected"
