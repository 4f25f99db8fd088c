# Wendloft as an installed desktop program: `cmake --install <build> --prefix P` puts the program
# in P/bin, the files it ships in P/share/wendloft (which it finds from P/bin), its icon in the
# hicolor theme, a desktop entry, and the file types of its tapes and colour files.
if(NOT TARGET wendloft_program)
    return()
endif()

# The icon at the sizes desktops ask for, drawn by the program's --icon mode. Each picture is
# drawn again when the drawing code changes (the program itself is rebuilt far more often than
# its icon changes, and a sanitized program takes seconds to start).
set(WENDLOFT_ICON_SIZES 16 24 32 48 64 128 256 512)
file(GLOB WENDLOFT_ICON_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/ui/look/*.cpp ${PROJECT_SOURCE_DIR}/src/ui/look/*.h
    ${PROJECT_SOURCE_DIR}/src/ui/panels/AppIcon.*)
set(WENDLOFT_ICON_FILES)
foreach(size ${WENDLOFT_ICON_SIZES})
    set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/wendloft.png)
    # The folders are made here, not by the pictures' commands: those run side by side, and two
    # making "icons" at once left one without its own folder.
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/icons/${size}x${size})
    add_custom_command(OUTPUT ${png}
        COMMAND $<TARGET_FILE:wendloft_program> --icon ${png} --size ${size}
        DEPENDS ${WENDLOFT_ICON_SOURCES}
        COMMENT "Drawing the ${size} x ${size} application icon" VERBATIM)
    list(APPEND WENDLOFT_ICON_FILES ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(wendloft_icons ALL DEPENDS ${WENDLOFT_ICON_FILES})
add_dependencies(wendloft_icons wendloft_program)

install(TARGETS wendloft_program RUNTIME DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION share/wendloft)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/wendloft.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/wendloft-mime.xml DESTINATION share/mime/packages
    RENAME wendloft.xml)

# Straight into a prefix (no DESTDIR staging for a package), the desktop learns the new file
# types and the entry's types at once.
install(CODE [[
    if("$ENV{DESTDIR}" STREQUAL "")
        find_program(WENDLOFT_UPDATE_MIME update-mime-database)
        if(WENDLOFT_UPDATE_MIME)
            execute_process(COMMAND ${WENDLOFT_UPDATE_MIME} "${CMAKE_INSTALL_PREFIX}/share/mime")
        endif()
        find_program(WENDLOFT_UPDATE_DESKTOP update-desktop-database)
        if(WENDLOFT_UPDATE_DESKTOP)
            execute_process(COMMAND ${WENDLOFT_UPDATE_DESKTOP} -q "${CMAKE_INSTALL_PREFIX}/share/applications")
        endif()
    endif()
]])
