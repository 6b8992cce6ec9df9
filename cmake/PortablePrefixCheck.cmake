# SPDX-License-Identifier: GPL-3.0-or-later
# Run by `cmake --install` before anything is copied. Quillbox writes its
# notebook into mdb/ beside the executable, so it belongs in a folder its user
# owns. A system prefix would leave the notebook read-only for users and let
# the next installation replace it: stop there and say why.

cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE _qb_prefix)
string(REGEX REPLACE "(.)/$" "\\1" _qb_prefix "${_qb_prefix}")

# The system hierarchies by name: root installing anywhere in them, or
# anyone installing through DESTDIR for a system image.
set(_qb_system_name FALSE)
if(_qb_prefix MATCHES "^/(usr|opt)(/|$)" OR _qb_prefix STREQUAL "/")
    set(_qb_system_name TRUE)
endif()

set(_qb_system FALSE)
if(_qb_prefix MATCHES "/_CPack_Packages/[^/]+/[^/]+/[^/]+$")
    # CPack's staging folder, wherever the build tree lies: it becomes the
    # portable folder in the archive.
elseif(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
    # Staged for another machine: its owners are unknown here.
    set(_qb_system ${_qb_system_name})
else()
    execute_process(COMMAND id -u OUTPUT_VARIABLE _qb_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(EXISTS "${_qb_prefix}")
        # An existing folder is the user's when they own it.
        execute_process(COMMAND test -O "${_qb_prefix}" RESULT_VARIABLE _qb_not_theirs)
    else()
        # A new folder becomes the user's when they may create it.
        set(_qb_parent "${_qb_prefix}")
        while(NOT EXISTS "${_qb_parent}")
            cmake_path(GET _qb_parent PARENT_PATH _qb_parent)
        endwhile()
        execute_process(COMMAND test -w "${_qb_parent}" RESULT_VARIABLE _qb_not_theirs)
    endif()
    if(_qb_not_theirs OR (_qb_uid STREQUAL "0" AND _qb_system_name))
        set(_qb_system TRUE)
    endif()
endif()

if(_qb_system)
    # One paragraph per string: the error box wraps them itself.
    string(JOIN "\n" _qb_message
        "Quillbox is not installed into ${_qb_prefix}: it is a system folder."
        ""
        "Quillbox keeps its notebook in mdb/code.mdb beside the program and writes to it while it runs, so it is meant to live in a folder that its user owns (a portable folder). In a system folder the notebook would be read-only for its users, and the next installation could replace it."
        ""
        "Install into a folder of your own instead, then run its setup.sh once:"
        "  cmake --install <build> --prefix ~/quillbox && ~/quillbox/setup.sh"
        "or unpack the archive that this makes:"
        "  cmake --build <build> --target package"
        ""
        "To install into a system prefix anyway, configure with -DQUILLBOX_SYSTEM_INSTALL=ON. The notebook is then <prefix>/<libdir>/quillbox/mdb/code.mdb, and its folder must be made writable for the people who use Quillbox.")
    message(FATAL_ERROR "${_qb_message}")
endif()
