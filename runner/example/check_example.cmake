# The guide's example as a user meets it:
#   cmake [-DEMULATOR=command] -DPROGRAM=runner_example -DSOURCE_DIR=runner/example
#         -DREADME=runner/README.md -P check_example.cmake
# runs the program with one test thread and compares its output (the run's time read as 0.00s)
# and exit status with expected_output.txt, and requires the README to show example.cpp and that
# output verbatim, each as a fenced block.
cmake_minimum_required(VERSION 3.25)

execute_process(
    COMMAND ${EMULATOR} ${PROGRAM} --test-threads 1
    OUTPUT_VARIABLE _output
    ERROR_VARIABLE _errors
    RESULT_VARIABLE _status)
string(REGEX REPLACE "finished in [0-9]+\\.[0-9][0-9]s" "finished in 0.00s" _output "${_output}")
file(READ ${SOURCE_DIR}/expected_output.txt _expected)
file(READ ${SOURCE_DIR}/example.cpp _source)
file(READ ${README} _readme)

set(_problems "")
if(NOT _status STREQUAL "0")
    string(APPEND _problems "the example ended with ${_status}, not 0; standard error:\n${_errors}\n")
endif()
if(NOT _output STREQUAL _expected)
    string(APPEND _problems "the example printed, instead of expected_output.txt:\n${_output}\n")
endif()
string(FIND "${_readme}" "```cpp\n${_source}```\n" _at)
if(_at EQUAL -1)
    string(APPEND _problems "${README} does not show example.cpp as it is\n")
endif()
string(FIND "${_readme}" "```\n${_expected}```\n" _at)
if(_at EQUAL -1)
    string(APPEND _problems "${README} does not show expected_output.txt as it is\n")
endif()
if(NOT _problems STREQUAL "")
    message(FATAL_ERROR "${_problems}")
endif()
