# SPDX-License-Identifier: GPL-3.0-or-later
# QScintilla for Qt 6 ships neither a CMake package nor a pkg-config file on
# Debian, so look for its header and library directly and wrap them in an
# imported target.
find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport)
get_target_property(_qt_widgets_inc Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)

# Debian keeps the Qt 6 headers in a folder named after the target's
# multiarch triplet (x86_64-linux-gnu, aarch64-linux-gnu, ...).
set(_qsci_arch_inc)
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(_qsci_arch_inc /usr/include/${CMAKE_LIBRARY_ARCHITECTURE})
endif()

find_path(QScintilla_INCLUDE_DIR
    NAMES Qsci/qsciscintilla.h
    HINTS ${_qt_widgets_inc} ${_qsci_arch_inc} /usr/include
    PATH_SUFFIXES qt6)
find_library(QScintilla_LIBRARY NAMES qscintilla2_qt6)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(QScintilla
    REQUIRED_VARS QScintilla_LIBRARY QScintilla_INCLUDE_DIR)

if(QScintilla_FOUND AND NOT TARGET QScintilla::QScintilla)
    add_library(QScintilla::QScintilla UNKNOWN IMPORTED)
    set_target_properties(QScintilla::QScintilla PROPERTIES
        IMPORTED_LOCATION "${QScintilla_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${QScintilla_INCLUDE_DIR}"
        INTERFACE_LINK_LIBRARIES "Qt6::Widgets;Qt6::PrintSupport")
endif()
mark_as_advanced(QScintilla_INCLUDE_DIR QScintilla_LIBRARY)
unset(_qsci_arch_inc)
