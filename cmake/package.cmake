# What `cmake --install` puts under the prefix: by default the runner alone, its headers under
# include/runner/ (the folders its includes name, runner/ and platform/, inside it, so that
# neither stands in a generic include/platform/ beside a user's own), its libraries and the CMake
# package through which other projects take it:
#
#     find_package(runner CONFIG REQUIRED)   # runner::runner and runner_discover_tests
#
# The component `programs`, installed only when asked for (`--component programs`), puts the tool
# and the race executable in bin/ (the race executable starts the tamsa beside it).
include(CMakePackageConfigHelpers)

install(TARGETS tamsa stream_hook_race RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT programs EXCLUDE_FROM_ALL)
# The Windows programs' debug information, which they ship without, goes beside them as the build
# put it (split_debug_info), so that a debugger finds it through their debug links.
if(WIN32)
    install(FILES $<TARGET_FILE:tamsa>.debug $<TARGET_FILE:stream_hook_race>.debug
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs EXCLUDE_FROM_ALL)
endif()

get_property(_runner_libraries GLOBAL PROPERTY RUNNER_PACKAGE_LIBRARIES)
install(TARGETS ${_runner_libraries} EXPORT runnerTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runner)
# Every header of the libraries, in the folders the includes name; not the tests' own.
foreach(_folder IN ITEMS platform runner)
    install(DIRECTORY ${_folder}/ DESTINATION ${RUNNER_INSTALL_INCLUDEDIR}/${_folder}
        COMPONENT runner
        FILES_MATCHING PATTERN "*.h"
        PATTERN "*_test*" EXCLUDE
        PATTERN "testdata" EXCLUDE
        PATTERN "testing" EXCLUDE
        PATTERN "e2e" EXCLUDE
        PATTERN "example" EXCLUDE
        PATTERN "package" EXCLUDE)
endforeach()

set(_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/runner)
install(EXPORT runnerTargets NAMESPACE runner:: DESTINATION ${_package_dir} COMPONENT runner)
configure_package_config_file(cmake/runnerConfig.cmake.in
    ${PROJECT_BINARY_DIR}/package/runnerConfig.cmake
    INSTALL_DESTINATION ${_package_dir})
# Before 1.0 a minor version may change what users build against.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/runnerConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/package/runnerConfig.cmake
    ${PROJECT_BINARY_DIR}/package/runnerConfigVersion.cmake
    cmake/RunnerDiscoverTests.cmake
    cmake/RunnerDiscoverTestsWrite.cmake
    DESTINATION ${_package_dir} COMPONENT runner)
