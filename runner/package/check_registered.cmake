# Tests registered where they are written, as a project of forty test files uses them, with the
# project in registered/ built against the installed package:
#   cmake -DSOURCE_ROOT=repository -DBUILD_TREE=its build -DWORK=scratch folder
#         -DGENERATOR=name -DCXX=compiler [-DLAUNCHER=command] [-DOBJDUMP=objdump]
#         -P check_registered.cmake
# - every test of the forty files and of the static library is a CTest test, in file and line
#   order, and each runs;
# - no object file of the tests holds code run at start-up (.init_array), where objdump is found.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
set(_build ${WORK}/build)
set(_prefix ${WORK}/prefix)
set(_sources ${WORK}/src)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
package_install(${_prefix})

# test_NN.cpp: two tests of their own, the second should fail as it does; the library's file one.
set(_expected "")
foreach(_index RANGE 10 49)
    file(WRITE ${_sources}/tests/test_${_index}.cpp
        "#include \"runner/runner.h\"\n"
        "\n"
        "namespace {\n"
        "int twice(int value) { return 2 * value; }\n"
        "} // namespace\n"
        "\n"
        "RUNNER_TEST(\"file${_index}::doubles\") { runner::assert_eq(twice(${_index}), ${_index} * 2); }\n"
        "RUNNER_TEST(\"file${_index}::goes_on\", runner::should_panic()) {\n"
        "    runner::expect_eq(twice(1), 3);\n"
        "}\n")
    list(APPEND _expected file${_index}::doubles file${_index}::goes_on)
endforeach()
file(WRITE ${_sources}/library/more.cpp
    "#include \"runner/runner.h\"\n"
    "\n"
    "RUNNER_BENCH(\"library::counts\", bencher) { bencher.iter([] { return 1; }); }\n")
file(WRITE ${_sources}/main.cpp
    "#include \"runner/runner.h\"\n"
    "\n"
    "int main(int argc, char** argv) { return runner::run_static_tests(argc, argv); }\n")
# The library's file sorts first: its path holds "library/", the others' "tests/".
list(PREPEND _expected library::counts)

set(_configure ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/registered -B ${_build} -G ${GENERATOR}
               -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${_prefix} -DSOURCES=${_sources})
if(LAUNCHER)
    list(APPEND _configure -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
package_run("configuring" ${_configure})
package_run("building" ${CMAKE_COMMAND} --build ${_build} --parallel 3)
package_tests(_listed ${_build})
if(NOT _listed STREQUAL _expected)
    message(FATAL_ERROR "CTest holds '${_listed}',\nnot '${_expected}'")
endif()
package_run("the tests" ${CMAKE_CTEST_COMMAND} --test-dir ${_build} -j 3 --output-on-failure)

if(OBJDUMP)
    file(GLOB_RECURSE _objects ${_build}/*.o ${_build}/*.obj)
    set(_checked 0)
    foreach(_object IN LISTS _objects)
        if(NOT _object MATCHES "test_[0-9]+\\.cpp\\.o|more\\.cpp\\.o")
            continue()
        endif()
        package_run("reading ${_object}" ${OBJDUMP} -h ${_object})
        if(run_output MATCHES "init_array|\\.ctors")
            message(FATAL_ERROR "${_object} runs code at start-up:\n${run_output}")
        endif()
        if(NOT run_output MATCHES "runner_tests")
            message(FATAL_ERROR "${_object} holds no section runner_tests:\n${run_output}")
        endif()
        math(EXPR _checked "${_checked} + 1")
    endforeach()
    if(NOT _checked EQUAL 41)
        message(FATAL_ERROR "found ${_checked} object files of the tests, not 41")
    endif()
endif()
