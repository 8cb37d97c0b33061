# Runs race_stress against a tool and checks its verdict:
#   cmake -DRACE_STRESS=PATH -DTOOL=PATH -DEXPECT=clean|both|neither|faults [-DROUNDS=N]
#         -P race_stress_expect.cmake
# clean: exit status 0, and stream and hook each won at least a fifth of the rounds, since a run
# in which one channel (almost) never wins has not raced them. Otherwise exit status 1 with the
# named count above 0.
if(NOT DEFINED ROUNDS)
    set(ROUNDS "")
else()
    set(ROUNDS --rounds ${ROUNDS})
endif()
execute_process(COMMAND ${RACE_STRESS} ${ROUNDS} --tool ${TOOL}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(shown "exit status ${status}\n--- stdout\n${out}--- stderr\n${err}")

set(summary_form "rounds ([0-9]+): stream ([0-9]+), hook ([0-9]+), both ([0-9]+), neither ([0-9]+), tool faults ([0-9]+); seed [0-9]+\n$")
if(NOT out MATCHES "${summary_form}")
    message(FATAL_ERROR "no summary line at the end\n${shown}")
endif()
set(rounds ${CMAKE_MATCH_1})
set(stream ${CMAKE_MATCH_2})
set(hook ${CMAKE_MATCH_3})
set(counts both ${CMAKE_MATCH_4} neither ${CMAKE_MATCH_5} faults ${CMAKE_MATCH_6})

if(EXPECT STREQUAL "clean")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "expected a clean run\n${shown}")
    endif()
    math(EXPR fifth "${rounds} / 5")
    if(stream LESS fifth OR hook LESS fifth)
        message(FATAL_ERROR "one channel won less than a fifth of the rounds: the forcing failed\n${shown}")
    endif()
else()
    list(FIND counts ${EXPECT} at)
    if(at LESS 0)
        message(FATAL_ERROR "EXPECT must be clean, both, neither or faults, not '${EXPECT}'")
    endif()
    math(EXPR at "${at} + 1")
    list(GET counts ${at} count)
    if(NOT status EQUAL 1 OR count EQUAL 0)
        message(FATAL_ERROR "expected a failed run with ${EXPECT} above 0\n${shown}")
    endif()
endif()
message("${out}")
