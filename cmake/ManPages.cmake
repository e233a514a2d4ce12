# The programs' manual pages and q8ctl's bash completion, written at build time from the programs
# themselves, so that they say what the options are: q8ctl writes its page and its completion
# from its commands (--generate-man, --generate-completion bash); q8sim's and the window's pages
# are help2man's reading of their --help, with the sections of <program>.h2m beside their
# sources. Without help2man (Debian: help2man) those two pages are left out.
#
#   build/man/q8ctl.1, build/man/q8sim.1, build/man/Q8FirmwareUpdater.1
#   build/completion/q8ctl
# installed to share/man/man1 and share/bash-completion/completions.

option(Q8_MAN_PAGES "Write the manual pages and the bash completion at build time" ON)
if(NOT Q8_MAN_PAGES OR WIN32 OR CMAKE_CROSSCOMPILING)
    return()
endif()

# A sanitizer build's programs write them too (their memory checks on), without the leak report
# at their end that would fail the step: Qt keeps some allocations until the process ends.
set(q8_generator_env)
if(Q8_SANITIZE)
    set(q8_generator_env "ASAN_OPTIONS=detect_leaks=0")
endif()

set(q8_man_dir ${CMAKE_BINARY_DIR}/man)
set(q8_completion_dir ${CMAKE_BINARY_DIR}/completion)
set(q8_reference_files)

if(TARGET q8ctl)
    set(q8ctl_page ${q8_man_dir}/q8ctl.1)
    set(q8ctl_completion ${q8_completion_dir}/q8ctl)
    add_custom_command(
        OUTPUT ${q8ctl_page} ${q8ctl_completion}
        COMMAND ${CMAKE_COMMAND} -E env ${q8_generator_env}
                ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:q8ctl> -DARGUMENTS=--generate-man
                -DOUTPUT=${q8ctl_page} -P ${PROJECT_SOURCE_DIR}/cmake/WriteProgramOutput.cmake
        COMMAND ${CMAKE_COMMAND} -E env ${q8_generator_env}
                ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:q8ctl>
                "-DARGUMENTS=--generate-completion bash" -DOUTPUT=${q8ctl_completion}
                -P ${PROJECT_SOURCE_DIR}/cmake/WriteProgramOutput.cmake
        DEPENDS q8ctl ${PROJECT_SOURCE_DIR}/cmake/WriteProgramOutput.cmake
        COMMENT "Writing q8ctl's manual page and bash completion"
        VERBATIM)
    list(APPEND q8_reference_files ${q8ctl_page} ${q8ctl_completion})
    install(FILES ${q8ctl_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${q8ctl_completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

find_program(Q8_HELP2MAN help2man)
if(NOT Q8_HELP2MAN)
    message(STATUS "help2man (Debian: help2man) not found: no manual pages for q8sim and the window")
endif()
# help2man runs the program by its bare name from a PATH that starts with the program's folder,
# so that the page's synopsis names the program rather than the build tree's path. The window
# answers --help before it opens, on Qt's offscreen platform (no display needed).
foreach(program q8sim Q8FirmwareUpdater)
    if(NOT Q8_HELP2MAN OR NOT TARGET ${program})
        continue()
    endif()
    get_target_property(source_dir ${program} SOURCE_DIR)
    set(sections ${source_dir}/${program}.h2m)
    set(page ${q8_man_dir}/${program}.1)
    add_custom_command(
        OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E env "PATH=$<TARGET_FILE_DIR:${program}>:$ENV{PATH}"
                QT_QPA_PLATFORM=offscreen ${q8_generator_env}
                ${Q8_HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
                --include=${sections} --output=${page} ${program}
        DEPENDS ${program} ${sections}
        COMMENT "Writing the manual page of ${program} (help2man)"
        VERBATIM)
    list(APPEND q8_reference_files ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

if(q8_reference_files)
    add_custom_target(q8_reference ALL DEPENDS ${q8_reference_files})
endif()
