# SPDX-License-Identifier: GPL-3.0-or-later
# Run by `cmake --install` when QUILLBOX_SYSTEM_INSTALL is on, after the
# programs are in place: the empty notebook (an existing one is kept), the
# link on PATH and the desktop entry naming it.

set(_qb_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(_qb_dir "${_qb_root}/${QUILLBOX_INSTALL_DIR}")
execute_process(COMMAND "${_qb_dir}/quillbox-mknotebook" --keep-existing "${_qb_dir}/mdb/code.mdb"
                RESULT_VARIABLE _qb_rc)
if(NOT _qb_rc EQUAL 0)
    message(FATAL_ERROR "Could not make the empty notebook ${_qb_dir}/mdb/code.mdb")
endif()
message(STATUS "Notebook: ${_qb_dir}/mdb/code.mdb (make mdb/ writable for its users)")

file(MAKE_DIRECTORY "${_qb_root}/${QUILLBOX_INSTALL_BINDIR}")
file(CREATE_LINK "../${QUILLBOX_INSTALL_DIR}/quillbox"
     "${_qb_root}/${QUILLBOX_INSTALL_BINDIR}/quillbox" SYMBOLIC)

# Exec= names the program by its full path, which works whether or not the
# prefix's bin folder is on PATH.
set(_qb_exec "${CMAKE_INSTALL_PREFIX}/${QUILLBOX_INSTALL_BINDIR}/quillbox")
if(NOT _qb_exec MATCHES "^[A-Za-z0-9_./+,:@=-]+$")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" _qb_exec "${_qb_exec}")
    set(_qb_exec "\"${_qb_exec}\"")
endif()
string(REPLACE "%" "%%" _qb_exec "${_qb_exec}")
string(REPLACE "\\" "\\\\" _qb_exec "${_qb_exec}")
file(READ "${QUILLBOX_DESKTOP}" _qb_entry)
string(FIND "${_qb_entry}" "\nExec=quillbox\n" _qb_at)
if(_qb_at LESS 0)
    message(FATAL_ERROR "${QUILLBOX_DESKTOP} has no line Exec=quillbox")
endif()
string(REPLACE "\nExec=quillbox\n" "\nExec=${_qb_exec}\n" _qb_entry "${_qb_entry}")
set(_qb_apps "${_qb_root}/${QUILLBOX_INSTALL_DATADIR}/applications")
file(MAKE_DIRECTORY "${_qb_apps}")
file(WRITE "${_qb_apps}/quillbox.desktop" "${_qb_entry}")
message(STATUS "Installing: ${_qb_apps}/quillbox.desktop")
