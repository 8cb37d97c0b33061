# What `cmake --install` puts under the prefix: the tool and the race executable in bin/ (the race
# executable starts the tamsa beside it), the runner's headers and libraries, and the CMake package
# through which other projects take the runner:
#
#     find_package(runner CONFIG REQUIRED)   # runner::runner and runner_discover_tests
include(CMakePackageConfigHelpers)

install(TARGETS tamsa stream_hook_race RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The Windows programs' debug information, which they ship without, goes beside them as the build
# put it (split_debug_info), so that a debugger finds it through their debug links.
if(WIN32)
    install(FILES $<TARGET_FILE:tamsa>.debug $<TARGET_FILE:stream_hook_race>.debug
        DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

get_property(_runner_libraries GLOBAL PROPERTY RUNNER_PACKAGE_LIBRARIES)
install(TARGETS ${_runner_libraries} EXPORT runnerTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Every header of the libraries, in the folders the includes name; not the tests' own.
foreach(_folder IN ITEMS platform runner)
    install(DIRECTORY ${_folder}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${_folder}
        FILES_MATCHING PATTERN "*.h"
        PATTERN "*_test*" EXCLUDE
        PATTERN "testdata" EXCLUDE
        PATTERN "testing" EXCLUDE
        PATTERN "e2e" EXCLUDE
        PATTERN "example" EXCLUDE
        PATTERN "package" EXCLUDE)
endforeach()

set(_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/runner)
install(EXPORT runnerTargets NAMESPACE runner:: DESTINATION ${_package_dir})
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
    DESTINATION ${_package_dir})
