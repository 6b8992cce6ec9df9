#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up this Quillbox folder for the user who runs it.
#   ./setup.sh            makes the empty notebook mdb/code.mdb when there is
#                         none, and puts Quillbox into the desktop menu
#   ./setup.sh --remove   takes Quillbox out of the desktop menu again
# An existing notebook is never touched: it holds the user's notes.

# Started as `sh setup.sh`: go on in bash, which the rest is written for.
if [ -z "${BASH_VERSION:-}" ]; then
    exec bash "$0" "$@"
fi
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)"
# The menu lives in the user's data folder; a relative XDG_DATA_HOME is
# invalid and is ignored, as every desktop does.
data_home="${XDG_DATA_HOME:-}"
[[ "$data_home" == /* ]] || data_home="${HOME:?HOME is not set}/.local/share"
apps="$data_home/applications"
entry="$apps/quillbox.desktop"

die() {
    echo "setup.sh: $*" >&2
    exit 1
}

usage() {
    echo "usage: $0 [--remove]"
}

refresh_menu() {
    if command -v update-desktop-database >/dev/null 2>&1; then
        update-desktop-database -q "$apps" 2>/dev/null || true
    fi
}

# A path as one argument of Exec=: quoted when it holds anything but plain
# characters, with the quoting rules' own escapes, then the percent sign
# doubled (it starts a field code) and the backslash doubled (the key's
# value is itself an escaped string).
exec_value() {
    local p="$1"
    if [[ ! "$p" =~ ^[A-Za-z0-9_./+,:@=-]+$ ]]; then
        p="${p//\\/\\\\}"
        p="${p//\"/\\\"}"
        p="${p//\`/\\\`}"
        p="${p//\$/\\\$}"
        p="\"$p\""
    fi
    p="${p//%/%%}"
    printf '%s' "${p//\\/\\\\}"
}

string_value() {
    printf '%s' "${1//\\/\\\\}"
}

remove_entry() {
    if [[ -e "$entry" ]]; then
        rm -f -- "$entry"
        refresh_menu
        echo "Removed $entry"
    else
        echo "No menu entry at $entry"
    fi
    echo "The notebook $here/mdb/code.mdb is left as it is."
}

make_notebook() {
    local notebook="$here/mdb/code.mdb"
    if [[ -e "$notebook" ]]; then
        echo "Keeping the notebook $notebook"
        return
    fi
    if ! "$here/quillbox-mknotebook" --keep-existing "$notebook"; then
        echo "Could not make the notebook $notebook." >&2
        echo "Is this folder writable, and are Qt 6 and QScintilla installed (see README.txt)?" >&2
        exit 1
    fi
    echo "Made the empty notebook $notebook"
}

write_entry() {
    local template="$here/share/quillbox.desktop"
    [[ -f "$template" ]] || die "$template is missing"
    # A line break cannot be written into a desktop entry's value.
    [[ "$here" != *$'\n'* ]] || die "the folder's path holds a line break; move the folder"
    mkdir -p -- "$apps"
    local tmp
    tmp="$(mktemp "$apps/.quillbox.desktop.XXXXXX")"
    trap 'rm -f -- "$tmp"' EXIT
    local line
    while IFS= read -r line || [[ -n "$line" ]]; do
        case "$line" in
        Exec=*) printf 'Exec=%s\n' "$(exec_value "$here/quillbox")" ;;
        Icon=*) printf 'Icon=%s\n' "$(string_value "$here/quillbox.svg")" ;;
        TryExec=*) ;;
        Type=*)
            printf '%s\n' "$line"
            # Hides the entry when this folder is gone.
            printf 'TryExec=%s\n' "$(string_value "$here/quillbox")"
            ;;
        *) printf '%s\n' "$line" ;;
        esac
    done <"$template" >"$tmp"
    chmod 644 -- "$tmp"
    mv -f -- "$tmp" "$entry"
    trap - EXIT
    refresh_menu
    echo "Added Quillbox to the desktop menu: $entry"
}

case "${1:-}" in
"")
    make_notebook
    write_entry
    ;;
--remove)
    remove_entry
    ;;
-h | --help)
    usage
    ;;
*)
    usage >&2
    exit 2
    ;;
esac
