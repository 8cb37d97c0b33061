# runner_discover_tests as a team relies on it, with the project in discovery/ built against the
# installed package:
#   cmake -DSOURCE_ROOT=repository -DBUILD_TREE=its build -DWORK=scratch folder
#         -DGENERATOR=name -DCXX=compiler [-DLAUNCHER=command] -P check_discovery.cmake
# - every test passes whatever shard variables the environment of `ctest` holds, and writes no
#   file that it names for one run of a program (XML_OUTPUT_FILE, TEST_SHARD_STATUS_FILE);
# - a changed argument (the prefix) reaches CTest without a rebuild, and stays after one;
# - a program whose table holds a name twice fails its build, naming each such name once.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
set(_build ${WORK}/build)
set(_prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
package_install(${_prefix})

set(_configure ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/discovery -B ${_build} -G ${GENERATOR}
               -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${_prefix})
if(LAUNCHER)
    list(APPEND _configure -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()

# expect_tests(prefix what): CTest holds the three tests under that prefix.
function(expect_tests prefix what)
    package_tests(_listed ${_build})
    set(_expected "${prefix}a::one;${prefix}a::two;${prefix}b::three")
    if(NOT _listed STREQUAL _expected)
        message(FATAL_ERROR "${what}: CTest holds '${_listed}', not '${_expected}'")
    endif()
endfunction()

package_run("configuring" ${_configure} -DNAME_PREFIX=first/)
package_run("building" ${CMAKE_COMMAND} --build ${_build})
expect_tests(first/ "after the first build")

foreach(_index RANGE 2)
    package_run("the tests with shard ${_index} of 3 in the environment"
        ${CMAKE_COMMAND} -E env TEST_TOTAL_SHARDS=3 TEST_SHARD_INDEX=${_index}
        ${CMAKE_CTEST_COMMAND} --test-dir ${_build} --output-on-failure)
endforeach()
package_run("the tests with a GoogleTest shard in the environment"
    ${CMAKE_COMMAND} -E env GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=1
    ${CMAKE_CTEST_COMMAND} --test-dir ${_build} --output-on-failure)
# A harness's files for one run of a program: CTest's tests, many runs at once, leave them alone
# (each would write its JUnit report over the others').
package_run("the tests with a harness's files in the environment"
    ${CMAKE_COMMAND} -E env XML_OUTPUT_FILE=${WORK}/report.xml
    TEST_SHARD_STATUS_FILE=${WORK}/shard-status ${CMAKE_CTEST_COMMAND} --test-dir ${_build} -j 3)
foreach(_file IN ITEMS report.xml shard-status)
    if(EXISTS ${WORK}/${_file})
        message(FATAL_ERROR "a test of the CTest run wrote ${WORK}/${_file}, which the "
                            "environment of ctest named")
    endif()
endforeach()

package_run("configuring with another prefix" ${_configure} -DNAME_PREFIX=second/)
expect_tests(second/ "after configuring with another prefix, before building")
package_run("building again" ${CMAKE_COMMAND} --build ${_build})
expect_tests(second/ "after building again")
package_run("the tests under their new names" ${CMAKE_CTEST_COMMAND} --test-dir ${_build})

package_run("configuring with duplicates" ${_configure} -DWITH_DUPLICATES=ON)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${_build} WORKING_DIRECTORY ${WORK}
    OUTPUT_VARIABLE _out ERROR_VARIABLE _out RESULT_VARIABLE _status)
if(_status STREQUAL "0")
    message(FATAL_ERROR "a table with duplicate names built and was discovered:\n${_out}")
endif()
# CMake wraps the lines of an error message: the words are compared, not the lines.
string(REGEX REPLACE "[ \n]+" " " _words "${_out}")
string(FIND "${_words}" "more than one test of each of these names, which CTest cannot tell apart: same other;name " _at)
if(_at EQUAL -1)
    message(FATAL_ERROR "the failed discovery does not name the duplicates as it should:\n${_out}")
endif()
