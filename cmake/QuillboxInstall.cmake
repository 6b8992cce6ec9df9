# SPDX-License-Identifier: GPL-3.0-or-later
# How Quillbox is installed and packed. The program keeps its notebook in
# mdb/code.mdb beside the executable and writes to it while it runs, so the
# shipped form is a portable folder that its user owns: `cmake --install`
# fills such a folder, and `package` packs one into a tar.gz. A system prefix
# is refused unless QUILLBOX_SYSTEM_INSTALL is on, which installs the usual
# lib/bin/share layout instead.

set(QUILLBOX_PACKAGE_VERSION
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
# What the program needs from a Debian system at run time; README.txt tells
# the user the one line that installs it.
set(QUILLBOX_RUNTIME_PACKAGES
    "libqt6widgets6 libqt6network6 libqt6sql6-sqlite libqt6svg6 libqscintilla2-qt6-15 qt6-qpa-plugins qt6-translations-l10n fonts-wqy-microhei libmdb3")
configure_file("${PROJECT_SOURCE_DIR}/packaging/README.txt.in"
               "${PROJECT_BINARY_DIR}/README.txt" @ONLY)

set(QUILLBOX_METAINFO "${PROJECT_SOURCE_DIR}/resources/org.quillbox.quillbox.metainfo.xml")
set(QUILLBOX_DESKTOP "${PROJECT_SOURCE_DIR}/resources/quillbox.desktop")
set(QUILLBOX_ICON "${PROJECT_SOURCE_DIR}/resources/icons/quillbox.svg")

if(NOT QUILLBOX_SYSTEM_INSTALL)
    # Runs first, before anything is copied.
    install(CODE "include(\"${PROJECT_SOURCE_DIR}/cmake/PortablePrefixCheck.cmake\")")
    install(TARGETS quillbox quillbox-mknotebook RUNTIME DESTINATION .)
    install(PROGRAMS "${PROJECT_SOURCE_DIR}/packaging/setup.sh" DESTINATION .)
    install(FILES "${QUILLBOX_ICON}" "${PROJECT_SOURCE_DIR}/LICENSE"
                  "${PROJECT_BINARY_DIR}/README.txt"
            DESTINATION .)
    # The desktop entry here names no path (setup.sh writes the user's copy
    # with this folder's paths), so it stays out of sight of a double click.
    install(FILES "${QUILLBOX_DESKTOP}" "${QUILLBOX_METAINFO}" DESTINATION share)
    # No mdb folder is installed or packed: tar replaces files without asking,
    # so a shipped empty notebook would wipe the user's notes on an upgrade.
    # setup.sh makes the notebook where there is none.

    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_NAME quillbox)
    set(CPACK_PACKAGE_VENDOR "Quillbox")
    set(CPACK_PACKAGE_VERSION "${QUILLBOX_PACKAGE_VERSION}")
    string(TOLOWER "${CMAKE_SYSTEM_NAME}" _quillbox_system)
    set(QUILLBOX_PACKAGE_FILE_NAME
        "quillbox-${QUILLBOX_PACKAGE_VERSION}-${_quillbox_system}-${CMAKE_SYSTEM_PROCESSOR}")
    set(CPACK_PACKAGE_FILE_NAME "${QUILLBOX_PACKAGE_FILE_NAME}")
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
    set(CPACK_STRIP_FILES ON)
    set(CPACK_SOURCE_GENERATOR TGZ)
    set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build[^/]*/" "/out/" "\\\\.user$")
    include(CPack)
else()
    include(GNUInstallDirs)
    set(QUILLBOX_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/quillbox")
    install(TARGETS quillbox quillbox-mknotebook RUNTIME DESTINATION "${QUILLBOX_INSTALL_DIR}")
    install(CODE "
        set(QUILLBOX_INSTALL_DIR \"${QUILLBOX_INSTALL_DIR}\")
        set(QUILLBOX_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
        set(QUILLBOX_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
        set(QUILLBOX_DESKTOP \"${QUILLBOX_DESKTOP}\")
        include(\"${PROJECT_SOURCE_DIR}/cmake/SystemInstall.cmake\")")
    install(FILES "${QUILLBOX_ICON}"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
    install(FILES "${QUILLBOX_METAINFO}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
    install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/quillbox")
endif()
