# Run by runner_discover_tests (RunnerDiscoverTests.cmake) after each build of its target:
#   cmake -DRUNNER_SETTINGS=file -P RunnerDiscoverTestsWrite.cmake
# lists the executable's tests in the JSON format and writes the CTest script that registers them.

cmake_minimum_required(VERSION 3.25)

include(${RUNNER_SETTINGS})

# `text` as a bracket argument: the shortest bracket that the text does not close, so that
# blanks, semicolons, brackets, quotes and ${...} in a test's name reach CTest unchanged.
function(runner_bracket out text)
    set(_equals "")
    # The "]" added catches a text that ends in "]" right before the closing bracket.
    while("${text}]" MATCHES "\\]${_equals}\\]")
        string(APPEND _equals "=")
    endwhile()
    set(${out} "[${_equals}[${text}]${_equals}]" PARENT_SCOPE)
endfunction()

# The listing needs the JSON format, one of the runner's unstable options.
set(ENV{TESTRUN_BOOTSTRAP} 1)
execute_process(
    COMMAND ${RUNNER_EMULATOR} ${RUNNER_EXE} -Z unstable-options --list --format json
    OUTPUT_VARIABLE _listing
    ERROR_VARIABLE _errors
    RESULT_VARIABLE _status
    TIMEOUT ${RUNNER_TIMEOUT})
if(NOT _status STREQUAL "0")
    file(REMOVE ${RUNNER_OUT})
    message(FATAL_ERROR "Listing the tests of ${RUNNER_EXE} failed (${_status}):\n"
                        "${_errors}${_listing}")
endif()

set(_command "")
foreach(_word IN LISTS RUNNER_EMULATOR ITEMS ${RUNNER_EXE} --exact --)
    runner_bracket(_quoted "${_word}")
    string(APPEND _command " ${_quoted}")
endforeach()
set(_extra_labels "")
foreach(_label IN LISTS RUNNER_LABELS)
    string(APPEND _extra_labels ";${_label}")
endforeach()
set(_properties "")
foreach(_word IN LISTS RUNNER_PROPERTIES)
    runner_bracket(_quoted "${_word}")
    string(APPEND _properties " ${_quoted}")
endforeach()

# A test is one test, which a shard of it would leave out: the shard variables that the
# environment of `ctest` may hold are unset for it. So are the files that a harness names for the
# one run of a program that it starts: CTest's tests are many runs, at once, and each would write
# its JUnit report over the others' (XML_OUTPUT_FILE) or remove the others' marks.
set(_unshard "")
foreach(_variable IN ITEMS TEST_TOTAL_SHARDS TEST_SHARD_INDEX GTEST_TOTAL_SHARDS GTEST_SHARD_INDEX
                           XML_OUTPUT_FILE TEST_PREMATURE_EXIT_FILE TEST_SHARD_STATUS_FILE)
    list(APPEND _unshard "${_variable}=unset:")
endforeach()
runner_bracket(_unshard "${_unshard}")

# One JSON object a line. The lines are taken apart by position, not as a CMake list, which
# would split a name at its semicolons.
set(_listed FALSE)
set(_duplicates "")
set(_printed "${_errors}${_listing}")
set(_script "# Written after the build by runner_discover_tests from ${RUNNER_EXE}.\n")
while(NOT _listing STREQUAL "")
    string(FIND "${_listing}" "\n" _end)
    if(_end EQUAL -1)
        set(_line "${_listing}")
        set(_listing "")
    else()
        string(SUBSTRING "${_listing}" 0 ${_end} _line)
        math(EXPR _next "${_end} + 1")
        string(SUBSTRING "${_listing}" ${_next} -1 _listing)
    endif()
    string(REGEX REPLACE "\r$" "" _line "${_line}")
    # An emulator may print lines of its own into the output (Wine, when it makes its prefix).
    if(NOT _line MATCHES "^{")
        continue()
    endif()
    string(JSON _event ERROR_VARIABLE _json_error GET "${_line}" event)
    if(_json_error)
        file(REMOVE ${RUNNER_OUT})
        message(FATAL_ERROR "${RUNNER_EXE} listed a line that is not JSON: ${_line}")
    endif()
    if(_event STREQUAL "discovery")
        set(_listed TRUE)
    endif()
    if(NOT _event STREQUAL "discovered")
        continue()
    endif()
    string(JSON _name GET "${_line}" name)
    string(JSON _ignore GET "${_line}" ignore)

    string(FIND "${_name}" "::" _segment_end)
    string(SUBSTRING "${_name}" 0 ${_segment_end} _label)
    # A semicolon would split the label in two: CTest keeps labels as a list.
    string(REPLACE ";" "_" _label "${_label}")

    # Names are told apart by a hash of them, which no character of a name can upset.
    string(SHA1 _key "${_name}")
    if(DEFINED _seen_${_key})
        if(_seen_${_key} EQUAL 1)
            string(APPEND _duplicates "\n  ${_name}")
        endif()
        math(EXPR _seen_${_key} "${_seen_${_key}} + 1")
        continue()
    endif()
    set(_seen_${_key} 1)

    runner_bracket(_test "${RUNNER_PREFIX}${_name}")
    runner_bracket(_filter "${_name}")
    runner_bracket(_labels "${_label}${_extra_labels}")
    # A name that does not reach the program whole selects nothing, which must not pass.
    string(APPEND _script "add_test(${_test}${_command} ${_filter})\n"
                          "set_tests_properties(${_test} PROPERTIES LABELS ${_labels}\n"
                          "    FAIL_REGULAR_EXPRESSION [[running 0 tests]]\n"
                          "    ENVIRONMENT_MODIFICATION ${_unshard})\n")
    if(_ignore STREQUAL "ON")
        string(APPEND _script "set_tests_properties(${_test} PROPERTIES DISABLED TRUE)\n")
    endif()
    if(NOT _properties STREQUAL "")
        string(APPEND _script "set_tests_properties(${_test} PROPERTIES${_properties})\n")
    endif()
endwhile()

if(NOT _listed)
    file(REMOVE ${RUNNER_OUT})
    message(FATAL_ERROR "${RUNNER_EXE} printed no JSON listing:\n${_printed}")
endif()
if(NOT _duplicates STREQUAL "")
    file(REMOVE ${RUNNER_OUT})
    message(FATAL_ERROR "${RUNNER_EXE} has more than one test of each of these names, which "
                        "CTest cannot tell apart:${_duplicates}")
endif()

file(WRITE ${RUNNER_OUT}.new "${_script}")
file(RENAME ${RUNNER_OUT}.new ${RUNNER_OUT})
