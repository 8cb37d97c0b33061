# runner_discover_tests(TARGET [TEST_PREFIX prefix] [LABELS label...] [PROPERTIES name value...]
#                       [DISCOVERY_TIMEOUT seconds])
#
# Registers each test of a runner executable with CTest. After every build of TARGET its tests
# are read from `TARGET -Z unstable-options --list --format json`, and each becomes a CTest test
# named TEST_PREFIX followed by its name, which runs TARGET with `--exact -- NAME`: that test
# alone. Its labels are the first path segment of its name (the text before the first "::", or
# the whole name; a semicolon in it becomes "_", since CTest keeps labels as a list) and the
# LABELS given; PROPERTIES are set on every test after them. An ignored test is registered
# disabled. Benchmarks are registered too and run once as tests, as in a plain run of the
# executable.
#
# In a cross build the executable runs through its CROSSCOMPILING_EMULATOR, at discovery and in
# the tests. Before the first build the directory's tests hold one failing test,
# TARGET_NOT_BUILT.

function(runner_discover_tests target)
    cmake_parse_arguments(D "" "TEST_PREFIX;DISCOVERY_TIMEOUT" "LABELS;PROPERTIES" ${ARGN})
    if(D_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "runner_discover_tests: unknown arguments ${D_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT D_DISCOVERY_TIMEOUT)
        # A first run under an emulator may set the emulator up first (Wine makes its prefix).
        set(D_DISCOVERY_TIMEOUT 120)
    endif()
    get_property(_emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)

    # Everything the writer needs goes through a file: lists and names with semicolons or
    # brackets would not survive a command line. Bracket arguments keep each value as it is.
    set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_discovered)
    set(_settings ${_dir}/settings-$<CONFIG>.cmake)
    set(_tests ${_dir}/tests.cmake)
    set(_content "")
    foreach(_pair IN ITEMS "RUNNER_EXE;$<TARGET_FILE:${target}>" "RUNNER_OUT;${_tests}"
                           "RUNNER_PREFIX;${D_TEST_PREFIX}" "RUNNER_TIMEOUT;${D_DISCOVERY_TIMEOUT}")
        list(GET _pair 0 _name)
        list(GET _pair 1 _value)
        string(APPEND _content "set(${_name} [==[${_value}]==])\n")
    endforeach()
    foreach(_list IN ITEMS emulator LABELS PROPERTIES)
        if(_list STREQUAL "emulator")
            set(_values ${_emulator})
            set(_name RUNNER_EMULATOR)
        else()
            set(_values ${D_${_list}})
            set(_name RUNNER_${_list})
        endif()
        string(APPEND _content "set(${_name})\n")
        foreach(_value IN LISTS _values)
            string(APPEND _content "list(APPEND ${_name} [==[${_value}]==])\n")
        endforeach()
    endforeach()
    file(GENERATE OUTPUT ${_settings} CONTENT "${_content}")

    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DRUNNER_SETTINGS=${_settings}
                -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RunnerDiscoverTestsWrite.cmake
        COMMENT "Discovering the tests of ${target}"
        VERBATIM)

    # CTest reads this on every run: the discovered tests once they exist.
    set(_include ${_dir}/include.cmake)
    file(WRITE ${_include}
        "if(EXISTS [==[${_tests}]==])\n"
        "    include([==[${_tests}]==])\n"
        "else()\n"
        "    add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()
