# split_debug_info(TARGET): the Windows executable TARGET ships without its debug information,
# which goes into a file of the executable's name plus `.debug` beside it; a debug link in the
# executable names that file, where gdb and addr2line find it. A PE image maps every section it
# holds, the debug sections too, and Wine reads them in at every start: the RelWithDebInfo tool
# (13.5 MB, 2.3 MB without them) took a quarter to a third longer to start. ELF executables keep
# theirs, which the system never loads.
function(split_debug_info target)
    if(NOT WIN32)
        return()
    endif()
    if(NOT CMAKE_OBJCOPY)
        message(FATAL_ERROR "split_debug_info: no objcopy found for this toolchain")
    endif()
    set(_program $<TARGET_FILE:${target}>)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${_program} ${_program}.debug
        COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=${_program}.debug ${_program}
        VERBATIM)
endfunction()
