# What `cmake --install` puts under the prefix: the libraries, their C headers and the programs.
# The plugin and per-folder extras install from their own folders.

foreach(lib Q8User Q8Factory)
    if(TARGET ${lib})
        install(TARGETS ${lib} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
        install(FILES ${PROJECT_SOURCE_DIR}/DLL/${lib}/${lib}.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    endif()
endforeach()

foreach(program q8sim Q8FirmwareUpdater dial_gallery)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()
