# What `cmake --install` puts under the prefix: the libraries, their C headers and the programs,
# and what other projects need to build on the libraries: a CMake package (find_package(Q8Toolkit)
# with the imported targets Q8::Q8User, Q8::Q8Factory and W5Controls::W5Controls) and pkg-config
# files (q8user, q8factory). The plugin and per-folder extras install from their own folders.

include(CMakePackageConfigHelpers)

set(Q8_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Q8Toolkit)

set(q8_exported_libraries)
foreach(lib Q8User Q8Factory)
    if(TARGET ${lib})
        install(TARGETS ${lib} EXPORT Q8ToolkitTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
        install(FILES ${PROJECT_SOURCE_DIR}/DLL/${lib}/${lib}.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
        list(APPEND q8_exported_libraries ${lib})
    endif()
endforeach()

if(q8_exported_libraries)
    install(EXPORT Q8ToolkitTargets NAMESPACE Q8:: DESTINATION ${Q8_CMAKE_PACKAGE_DIR})

    # pkg-config: paths relative to the .pc file's own place, so that the files hold for
    # whatever prefix `cmake --install --prefix` is given.
    file(RELATIVE_PATH Q8_PC_PREFIX_FROM_PCFILEDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
    foreach(lib ${q8_exported_libraries})
        string(TOLOWER ${lib} pc_name)
        configure_file(${PROJECT_SOURCE_DIR}/cmake/package/${pc_name}.pc.in
                       ${CMAKE_BINARY_DIR}/package/${pc_name}.pc @ONLY)
        install(FILES ${CMAKE_BINARY_DIR}/package/${pc_name}.pc
                DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
    endforeach()
endif()
if(TARGET W5Controls)
    install(EXPORT W5ControlsTargets NAMESPACE W5Controls:: DESTINATION ${Q8_CMAKE_PACKAGE_DIR})
endif()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package/Q8ToolkitConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/package/Q8ToolkitConfig.cmake
                              INSTALL_DESTINATION ${Q8_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/Q8ToolkitConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/Q8ToolkitConfig.cmake
              ${CMAKE_BINARY_DIR}/package/Q8ToolkitConfigVersion.cmake
        DESTINATION ${Q8_CMAKE_PACKAGE_DIR})

foreach(program q8sim Q8FirmwareUpdater q8ctl dial_gallery)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()

# Desktop integration of the updater: its menu entry, its icon in the hicolor theme and its
# AppStream entry for software centres.
if(TARGET Q8FirmwareUpdater)
    set(q8_updater_resources ${PROJECT_SOURCE_DIR}/updater/resources)
    install(FILES ${q8_updater_resources}/q8firmwareupdater.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${q8_updater_resources}/q8firmwareupdater.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${q8_updater_resources}/q8firmwareupdater.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    foreach(size 256 48)
        install(FILES ${q8_updater_resources}/q8firmwareupdater-${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME q8firmwareupdater.png)
    endforeach()
endif()

# The plant's folder of public keys trusted to sign firmware images, empty: a key put there makes
# every update demand an image signed by it. The programs read Q8_SYSTEM_TRUST_KEY_FOLDER
# (/etc/q8/trusted-keys unless configured otherwise); under the prefix /usr, etc/ is /etc.
if(TARGET q8updater_core)
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        set(q8_trust_key_destination ${CMAKE_INSTALL_FULL_SYSCONFDIR}/q8/trusted-keys)
    else()
        set(q8_trust_key_destination ${CMAKE_INSTALL_SYSCONFDIR}/q8/trusted-keys)
    endif()
    install(DIRECTORY DESTINATION ${q8_trust_key_destination}
            DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endif()
