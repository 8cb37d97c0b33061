# What the package checks share (included by check_consumer.cmake and check_discovery.cmake).

# package_run(what COMMAND...): runs the command in WORK and sets run_output to what it printed;
# fails with that output unless it succeeds.
function(package_run what)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK}
        OUTPUT_VARIABLE _out ERROR_VARIABLE _out RESULT_VARIABLE _status)
    if(NOT _status STREQUAL "0")
        message(FATAL_ERROR "${what} failed (${_status}):\n${_out}")
    endif()
    set(run_output "${_out}" PARENT_SCOPE)
endfunction()

# package_install(prefix [component]): installs BUILD_TREE under the prefix, as a user of the
# package does: what it installs by default, or the component named.
function(package_install prefix)
    set(_component "")
    if(ARGC GREATER 1)
        set(_component --component ${ARGV1})
    endif()
    package_run("installing ${BUILD_TREE} ${_component}"
        ${CMAKE_COMMAND} --install ${BUILD_TREE} --prefix ${prefix} ${_component})
endfunction()

# package_tests(out build): the names of the tests that CTest holds in the build, in its order.
function(package_tests out build)
    package_run("listing the tests of ${build}" ${CMAKE_CTEST_COMMAND} --test-dir ${build} -N)
    string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" _listed "${run_output}")
    list(TRANSFORM _listed REPLACE "Test +#[0-9]+: " "")
    set(${out} "${_listed}" PARENT_SCOPE)
endfunction()
