include(GNUInstallDirs)
# The installed headers' root: a folder of the runner's own, which holds runner/ and platform/.
set(RUNNER_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/runner)

# runner_library(TARGET): a library of the runner or of the OS layer, as other projects take it.
# It carries its include root (the source tree, or include/runner/ of an installed package) and
# C++20, which its headers need, to every program that links it, and the package installs it.
function(runner_library target)
    target_include_directories(${target} PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:${RUNNER_INSTALL_INCLUDEDIR}>)
    target_compile_features(${target} PUBLIC cxx_std_20)
    set_property(GLOBAL APPEND PROPERTY RUNNER_PACKAGE_LIBRARIES ${target})
endfunction()
