# Runs race_stress against a tool and checks its verdict:
#   cmake -DRACE_STRESS=PATH -DTOOL=PATH -DEXPECT=clean|passes|KIND[,KIND...] [-DROUNDS=N]
#         -P race_stress_expect.cmake
# clean: exit status 0, and among the contended messages the stream and the hook each won at least
# a fifth, since a run in which one channel (almost) never wins has not raced them. passes: exit
# status 0 alone, for a slow tool whose slow channel rightly loses most races. Otherwise the
# run ends at its first failed round (--stop-on-failure) and must exit 1 with one of the named
# counts above 0; the kinds are both, neither, corrupted, order, leftover, misrouted and faults.
if(NOT DEFINED ROUNDS)
    set(ROUNDS "")
else()
    set(ROUNDS --rounds ${ROUNDS})
endif()
set(stop "")
if(NOT EXPECT STREQUAL "clean" AND NOT EXPECT STREQUAL "passes")
    set(stop --stop-on-failure)
endif()
execute_process(COMMAND ${RACE_STRESS} ${ROUNDS} ${stop} --tool ${TOOL}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(shown "exit status ${status}\n--- stdout\n${out}--- stderr\n${err}")

# CMake keeps at most nine groups of a match: the two summary lines are matched one at a time.
if(NOT out MATCHES "contended messages ([0-9]+): stream ([0-9]+), hook ([0-9]+)\n[^\n]*\n$")
    message(FATAL_ERROR "no contended line before the last\n${shown}")
endif()
set(contended ${CMAKE_MATCH_1})
set(stream ${CMAKE_MATCH_2})
set(hook ${CMAKE_MATCH_3})
set(summary_form "\nrounds [0-9]+, messages [0-9]+: stream [0-9]+, hook [0-9]+, both ([0-9]+), neither ([0-9]+), corrupted ([0-9]+), out of order ([0-9]+), left over ([0-9]+), misrouted ([0-9]+), tool faults ([0-9]+); seed [0-9]+\n$")
if(NOT out MATCHES "${summary_form}")
    message(FATAL_ERROR "no summary line at the end\n${shown}")
endif()
set(counts both ${CMAKE_MATCH_1} neither ${CMAKE_MATCH_2} corrupted ${CMAKE_MATCH_3}
    order ${CMAKE_MATCH_4} leftover ${CMAKE_MATCH_5} misrouted ${CMAKE_MATCH_6}
    faults ${CMAKE_MATCH_7})

if(EXPECT STREQUAL "passes")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "expected a run without a failed round\n${shown}")
    endif()
elseif(EXPECT STREQUAL "clean")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "expected a clean run\n${shown}")
    endif()
    math(EXPR fifth "${contended} / 5")
    if(contended EQUAL 0 OR stream LESS fifth OR hook LESS fifth)
        message(FATAL_ERROR "one channel won less than a fifth of the contended messages: the forcing failed\n${shown}")
    endif()
else()
    string(REPLACE "," ";" kinds "${EXPECT}")
    set(seen FALSE)
    foreach(kind IN LISTS kinds)
        list(FIND counts ${kind} at)
        if(at LESS 0)
            message(FATAL_ERROR "EXPECT names clean or kinds of both, neither, corrupted, order, leftover, misrouted and faults, not '${kind}'")
        endif()
        math(EXPR at "${at} + 1")
        list(GET counts ${at} count)
        if(NOT count EQUAL 0)
            set(seen TRUE)
        endif()
    endforeach()
    if(NOT status EQUAL 1 OR NOT seen)
        message(FATAL_ERROR "expected a failed run with ${EXPECT} above 0\n${shown}")
    endif()
endif()
message("${out}")
