# Third-party libraries: nlohmann-json (header-only) and, for the tests, GoogleTest.
if(CMAKE_CROSSCOMPILING)
    # The cross build must not see the host's include directory; it gets a copy of the JSON headers.
    set(_json_copy ${CMAKE_BINARY_DIR}/third_party/include)
    file(COPY /usr/include/nlohmann DESTINATION ${_json_copy})
    add_library(nlohmann_json INTERFACE)
    target_include_directories(nlohmann_json SYSTEM INTERFACE ${_json_copy})
    add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
else()
    find_package(nlohmann_json 3 REQUIRED)
endif()

if(NOT BUILD_TESTING)
    return()
endif()
if(CMAKE_CROSSCOMPILING)
    # GoogleTest from the sources Debian ships, built by the cross compiler.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL SYSTEM)
    if(NOT TARGET GTest::gtest_main) # GoogleTest 1.11 and later define the aliases themselves
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
else()
    find_package(GTest REQUIRED)
endif()
