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
# Each test runs with the shard variables (TEST_TOTAL_SHARDS, TEST_SHARD_INDEX and their GTEST_
# forms) unset: it is one test, which a shard of it would leave out, whatever the environment of
# `ctest` holds. XML_OUTPUT_FILE, TEST_PREMATURE_EXIT_FILE and TEST_SHARD_STATUS_FILE are unset
# too: each names a file for one run of the program, and CTest runs many at once. A program that lists one name twice fails discovery, naming the names: CTest
# could not tell the tests apart.
#
# In a cross build the executable runs through its CROSSCOMPILING_EMULATOR, at discovery and in
# the tests. Before the first build the directory's tests hold one failing test,
# TARGET_NOT_BUILT. CTest discovers again, before it reads the tests, when the program or these
# arguments are newer than the tests it found (a changed argument, or a program built alone);
# when that fails, the tests hold one failing test, TARGET_NOT_DISCOVERED, and CTest prints why.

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

    # CTest reads this on every run: the discovered tests once they exist, found again first when
    # they are older than the program or the settings. Single-configuration builds have one
    # settings file, whatever configuration CTest is given.
    set(_include ${_dir}/include.cmake)
    file(WRITE ${_include}
        "set(_runner_dir [==[${_dir}]==])\n"
        "set(_runner_settings \"\${_runner_dir}/settings-\${CTEST_CONFIGURATION_TYPE}.cmake\")\n"
        "if(NOT EXISTS \${_runner_settings})\n"
        "    file(GLOB _runner_settings \"\${_runner_dir}/settings-*.cmake\")\n"
        "    list(GET _runner_settings 0 _runner_settings)\n"
        "endif()\n"
        "include(\${_runner_settings})\n"
        "if(NOT EXISTS \${RUNNER_EXE})\n"
        "    add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
        "    return()\n"
        "endif()\n"
        "if(\${RUNNER_EXE} IS_NEWER_THAN \${RUNNER_OUT} OR\n"
        "   \${_runner_settings} IS_NEWER_THAN \${RUNNER_OUT})\n"
        "    execute_process(COMMAND [==[${CMAKE_COMMAND}]==] -DRUNNER_SETTINGS=\${_runner_settings}\n"
        "            -P [==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RunnerDiscoverTestsWrite.cmake]==]\n"
        "        OUTPUT_VARIABLE _runner_out ERROR_VARIABLE _runner_out\n"
        "        RESULT_VARIABLE _runner_status)\n"
        "    if(NOT _runner_status STREQUAL \"0\")\n"
        "        message(WARNING \"Discovering the tests of ${target} failed:\\n\${_runner_out}\")\n"
        "        add_test([==[${target}_NOT_DISCOVERED]==] [==[${target}_NOT_DISCOVERED]==])\n"
        "        return()\n"
        "    endif()\n"
        "endif()\n"
        "include(\${RUNNER_OUT})\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()

# runner_link_whole(TARGET LIBRARY...)
#
# Links each static LIBRARY into TARGET whole, so that the tests it registers where they are
# written (runner/registry.h) are in the program: the linker takes from a static library only the
# object files that the program refers to, and nothing refers to a file of registered tests. An
# object library (add_library(name OBJECT ...)) needs no such link: all its objects go in.
function(runner_link_whole target)
    foreach(_library IN LISTS ARGN)
        target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_library}>")
    endforeach()
endfunction()
