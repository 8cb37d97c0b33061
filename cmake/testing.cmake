# add_unit_test(NAME SOURCES file... [LIBS lib...] [LABELS label...])
# A GoogleTest executable registered with CTest; it lands in test-bin/ beside bin/.
function(add_unit_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-bin)
    add_test(NAME ${name} COMMAND ${name})
    # A hung test ends the run with a failure instead of holding it; slow programs raise this.
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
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
