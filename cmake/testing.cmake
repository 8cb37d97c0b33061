# In the Windows build CTest's emulator runs every test under Wine: each test carries the label
# `wine` there, appended to its labels as "${WINE_LABEL}".
set(WINE_LABEL "")
if(CMAKE_CROSSCOMPILING AND WIN32)
    set(WINE_LABEL ";wine")
endif()

# The test programs' own code is compiled without optimisation: optimising GoogleTest's
# expansions took up to half of a test file's compile time, while what the tests run (the
# libraries) keeps the build type's optimisation. A precompiled header of GoogleTest and
# nlohmann-json did not pay: loading it cost about as much as parsing the headers; the unity build
# (see the top CMakeLists.txt) does.
function(unit_test_compile_options target)
    if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
        target_compile_options(${target} PRIVATE -O0)
    endif()
endfunction()

# add_unit_test(NAME SOURCES file... [LIBS lib...] [LABELS label...])
# A GoogleTest executable registered with CTest; it lands in test-bin/ beside bin/. Its label is the
# top folder it sits in (runner, tamsa, ...), so that `ctest -L runner` runs every suite of the
# runner; LABELS adds more, such as the tools a test starts (tmux).
# Called only with BUILD_TESTING on: configuring without tests needs no GoogleTest.
function(add_unit_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-bin)
    unit_test_compile_options(${name})
    add_test(NAME ${name} COMMAND ${name})
    # A hung test ends the run with a failure instead of holding it; slow programs raise this.
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
    file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "/.*" "" _folder "${_folder}")
    set_tests_properties(${name} PROPERTIES LABELS "${_folder};${T_LABELS}${WINE_LABEL}")
endfunction()

# The native form of a path that a program hands to the system: backslashes on Windows, and on a
# Windows build made on another system (run under Wine), a path of the build machine is reached
# through drive Z:.
function(native_path out path)
    if(WIN32)
        if(CMAKE_CROSSCOMPILING AND path MATCHES "^/")
            set(path "Z:${path}")
        endif()
        string(REPLACE "/" "\\" path "${path}")
    endif()
    set(${out} "${path}" PARENT_SCOPE)
endfunction()

# The native form of a path as the body of a C string literal (backslashes doubled), for compile
# definitions such as TOOL_PATH="...".
function(path_literal out path)
    native_path(path "${path}")
    string(REPLACE "\\" "\\\\" path "${path}")
    set(${out} "${path}" PARENT_SCOPE)
endfunction()
