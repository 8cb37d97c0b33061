#!/bin/sh
# CTest's emulator for the Windows build: runs one test program under Wine (the command given) with
# its output in a file, and hands that output on once the program itself has ended.
#
# Wine gives each process it starts the Unix descriptors of the process that started it, whatever
# its Windows handles are: a child that outlives its test (a listener left running by a scenario
# that aborted, a Wine service) would hold CTest's pipe open, and CTest would wait for it.
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
status=$?
cat "$out"
exit "$status"
