# A tiny project of its own takes the runner one of the guide's ways, is configured, built and run:
#   cmake -DWAY=subdirectory|fetch|installed -DSOURCE_ROOT=repository -DBUILD_TREE=its build
#         -DWORK=scratch folder -DGENERATOR=name -DCXX=compiler [-DCXX_FLAGS=flags]
#         [-DLAUNCHER=command] -DREADME=guide -P check_consumer.cmake
# The project is WAY/CMakeLists.txt, which the guide must show verbatim, with my_tests.cpp. Its build must hold its own program and the
# runner's libraries only (the installed way: its program only), its CTest exactly its own tests,
# which must pass. The installed way first installs BUILD_TREE, which must install the runner
# alone (no bin/, the headers under include/runner/), then its component `programs`, and runs the
# installed race executable, which must start the installed tool: it passes, and fails once that
# tool is gone.
cmake_minimum_required(VERSION 3.25)

set(_here ${CMAKE_CURRENT_LIST_DIR})
set(_project ${WORK}/project)
set(_build ${WORK}/build)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${_project}/third_party)
file(COPY ${_here}/${WAY}/CMakeLists.txt ${_here}/my_tests.cpp DESTINATION ${_project})
file(READ ${_here}/${WAY}/CMakeLists.txt _lists)
file(READ ${README} _readme)
string(FIND "${_readme}" "```cmake\n${_lists}```\n" _at)
if(_at EQUAL -1)
    message(FATAL_ERROR "${README} does not show ${WAY}/CMakeLists.txt as it is")
endif()

include(${_here}/steps.cmake)

set(_configure_extra "")
set(_expected_targets my_tests)
if(WAY STREQUAL "installed")
    set(_prefix ${WORK}/prefix)
    # By default the runner alone: its headers in a folder of its own, no programs.
    package_install(${_prefix})
    file(GLOB _top RELATIVE ${_prefix} ${_prefix}/*)
    file(GLOB _headers RELATIVE ${_prefix}/include ${_prefix}/include/*)
    if(EXISTS ${_prefix}/bin OR NOT _headers STREQUAL "runner")
        message(FATAL_ERROR "the default install holds '${_top}' with include/ holding "
                            "'${_headers}': not the runner alone under include/runner/")
    endif()
    package_install(${_prefix} programs)
    set(_race ${_prefix}/bin/stream_hook_race)
    package_run("the installed race executable" ${_race})
    file(REMOVE ${_prefix}/bin/tamsa)
    execute_process(COMMAND ${_race} OUTPUT_VARIABLE _out ERROR_VARIABLE _out RESULT_VARIABLE _status)
    if(_status STREQUAL "0")
        message(FATAL_ERROR "the installed race executable passed without the installed tool: "
                            "it started another one\n${_out}")
    endif()
    list(APPEND _configure_extra -DCMAKE_PREFIX_PATH=${_prefix})
else()
    set(_repository ${_project}/third_party/stream_hook_race)
    if(WAY STREQUAL "subdirectory")
        file(CREATE_LINK ${SOURCE_ROOT} ${_repository} SYMBOLIC)
    else()
        # The repository's files as they stand, committed to a git repository of their own and
        # tagged, which the project fetches by the tag as the guide says.
        set(_origin ${WORK}/origin)
        set(_files CMakeLists.txt cmake platform runner tamsa tests fixtures bench)
        list(TRANSFORM _files PREPEND ${SOURCE_ROOT}/)
        file(COPY ${_files} DESTINATION ${_origin})
        # Git, here and in FetchContent's clone, with no configuration of the user's.
        set(ENV{HOME} ${WORK})
        set(ENV{GIT_CONFIG_NOSYSTEM} 1)
        set(_git git -C ${_origin} -c user.name=check -c user.email=check@localhost)
        package_run("making a git repository" ${_git} init -q)
        package_run("committing" ${_git} add -A)
        package_run("committing" ${_git} commit -q -m "the runner as it stands")
        package_run("tagging" ${_git} tag v0.0.0-check)
        list(APPEND _configure_extra -DRUNNER_GIT_REPOSITORY=${_origin}
                                     -DRUNNER_GIT_TAG=v0.0.0-check)
    endif()
    list(APPEND _expected_targets runner runner_bench runner_cli runner_core runner_exec
                                  runner_platform runner_report runner_select runner_supervise
                                  runner_term)
endif()
if(LAUNCHER)
    list(APPEND _configure_extra -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
if(CXX_FLAGS)
    list(APPEND _configure_extra "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
endif()

# The CMake file API names every target that the configured project holds.
file(WRITE ${_build}/.cmake/api/v1/query/codemodel-v2 "")
package_run("configuring the project" ${CMAKE_COMMAND} -S ${_project} -B ${_build} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} ${_configure_extra})
file(GLOB _index ${_build}/.cmake/api/v1/reply/index-*.json)
file(READ ${_index} _json)
string(JSON _codemodel GET "${_json}" reply codemodel-v2 jsonFile)
file(READ ${_build}/.cmake/api/v1/reply/${_codemodel} _json)
string(JSON _count LENGTH "${_json}" configurations 0 targets)
set(_targets "")
math(EXPR _last "${_count} - 1")
foreach(_i RANGE ${_last})
    string(JSON _name GET "${_json}" configurations 0 targets ${_i} name)
    list(APPEND _targets ${_name})
endforeach()
list(SORT _targets)
list(SORT _expected_targets)
if(NOT _targets STREQUAL _expected_targets)
    message(FATAL_ERROR "the project's build holds the targets '${_targets}', "
                        "not '${_expected_targets}'")
endif()

package_run("building the project" ${CMAKE_COMMAND} --build ${_build} --parallel 3)
package_tests(_listed ${_build})
set(_expected_tests
    "split::at_each_separator;split::without_separators;split::each_part;split::empty_text")
if(NOT _listed STREQUAL _expected_tests)
    message(FATAL_ERROR "the project's CTest holds '${_listed}', not '${_expected_tests}'")
endif()
package_run("the project's tests" ${CMAKE_CTEST_COMMAND} --test-dir ${_build} --output-on-failure)
