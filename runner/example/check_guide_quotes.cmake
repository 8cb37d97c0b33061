# The guide's quotes of what the runner prints, each checked against a program that prints it:
#   cmake -DEXAMPLE=runner_example -DCRASHES=runner_fixture_crashes -DBASIC=runner_fixture_basic
#         -DREADME=runner/README.md -P check_guide_quotes.cmake
# Each quote must stand in the guide and in the program's output, both read with their white
# space as single spaces (the guide wraps its lines, the help text its own), the guide's escaped
# backticks as backticks, and a number in parentheses (a thread id) as "(N)".
cmake_minimum_required(VERSION 3.25)

function(_normal out text)
    string(REPLACE "\\`" "`" text "${text}")
    string(REGEX REPLACE "\\([0-9]+\\)" "(N)" text "${text}")
    string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(READ ${README} _readme)
_normal(_readme "${_readme}")
set(_problems "")
# _quote(PROGRAM ENVIRONMENT ARGUMENTS QUOTE): runs PROGRAM with the arguments (a list) and the
# environment's VAR=VALUE, and looks for QUOTE in the guide and in what it printed.
function(_quote program environment arguments quote)
    _normal(_text "${quote}")
    string(FIND "${_readme}" "${_text}" _in_guide)
    if(_in_guide EQUAL -1)
        string(APPEND _problems "the guide does not quote \"${_text}\"\n")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${${program}} ${arguments}
                    OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
    _normal(_out "${_out}")
    string(FIND "${_out}" "${_text}" _in_output)
    if(_in_output EQUAL -1)
        string(APPEND _problems
               "${program} ${environment} ${arguments} does not print \"${_text}\", but:\n${_out}\n")
    endif()
    set(_problems "${_problems}" PARENT_SCOPE)
endfunction()

_quote(EXAMPLE "" "--help" [[development builds of this runner]])
_quote(EXAMPLE "TESTRUN_THREADS=abc" "" [[thread 'main' (]])
_quote(EXAMPLE "TESTRUN_THREADS=abc" "" [[panicked at runner/exec/concurrency.cpp:]])
_quote(EXAMPLE "TESTRUN_THREADS=abc" "" [[TESTRUN_THREADS is `abc`, should be a positive integer.]])
_quote(BASIC "" "" [[assertion `left == right` failed]])
_quote(CRASHES "" "crash::null_write;--exact" [[---- crash::null_write stdout ----
printed before the end

thread 'crash::null_write' (4242) killed by signal 11 (SIGSEGV)]])
_quote(CRASHES "" "crash::killed;--exact" [[the test's process was killed by signal 9 (SIGKILL)]])
_quote(CRASHES "" "crash::exit_0;--exact" [[called exit(0) inside the test]])
_quote(CRASHES "" "crash::std_thread_throws;--exact" [[thread '<unnamed>' (4243) ended the process: std::terminate called with an active exception: thrown on a std::thread]])

if(NOT _problems STREQUAL "")
    message(FATAL_ERROR "${_problems}")
endif()
message("every quote of the guide's table stands in it and in the program's output")
