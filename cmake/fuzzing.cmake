# Fuzz targets: libFuzzer executables, built only with -DBUILD_FUZZERS=ON and clang.
#
# add_fuzz_target(NAME SOURCES file... [LIBS lib...] [CORPUS dir])
# The executable lands in fuzz-bin/; the target `fuzzers` builds them all. CORPUS names an in-tree
# seed corpus (relative to the calling CMakeLists), recorded in fuzz-targets/NAME so that
# `make fuzz-smoke` finds it. The libraries a fuzz target links must carry the same
# instrumentation, so the option turns it on for the whole tree.
option(BUILD_FUZZERS "Build the libFuzzer targets (clang only)" OFF)

if(BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "BUILD_FUZZERS needs clang (configure with CXX=clang++)")
    endif()
    if(NOT SANITIZE STREQUAL "")
        message(FATAL_ERROR "BUILD_FUZZERS brings its own sanitizers; leave SANITIZE empty")
    endif()
    # Coverage feedback and sanitizers everywhere; libFuzzer's main only in the fuzz targets.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
    add_custom_target(fuzzers)
    file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/fuzz-targets)
endif()

function(add_fuzz_target name)
    if(NOT BUILD_FUZZERS)
        return()
    endif()
    cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-bin)
    add_dependencies(fuzzers ${name})
    set(corpus "")
    if(F_CORPUS)
        get_filename_component(corpus "${F_CORPUS}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets/${name} "${corpus}\n")
endfunction()
