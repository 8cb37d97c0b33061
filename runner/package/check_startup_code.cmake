# Compiles a file of tables of tests and fails when its object makes them at start-up:
#   cmake -DCXX=compiler "-DFLAGS=flags" -DSOURCE_ROOT=repository -DSOURCE=file -DOBJECT=path
#         -P check_startup_code.cmake
# GCC and Clang name the function that initialises a file's variables at start-up
# _GLOBAL__sub_I_ and the file. Without optimisation, so that no optimiser turns that code into
# data after the fact: what the compiler makes constant is constant in every build.
cmake_minimum_required(VERSION 3.25)
separate_arguments(_flags UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND ${CXX} -std=c++20 -O0 ${_flags} -I${SOURCE_ROOT} -c ${SOURCE} -o ${OBJECT}
                RESULT_VARIABLE _status ERROR_VARIABLE _errors)
if(NOT _status STREQUAL "0")
    message(FATAL_ERROR "${CXX} cannot compile ${SOURCE}:\n${_errors}")
endif()
file(STRINGS ${OBJECT} _startup REGEX "_GLOBAL__sub_I_")
if(_startup)
    message(FATAL_ERROR "${CXX} makes the tables of ${SOURCE} at start-up (${_startup}): "
                        "an entry is not a constant for it")
endif()
message("${CXX}: the tables of ${SOURCE} are constants")
