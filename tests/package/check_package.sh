#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs the built program as a user gets it, unpacks it, sets it up, starts it
# and upgrades it in place, all inside a temporary folder, and checks that the
# user's notebook comes through an upgrade unchanged.
#   check_package.sh BUILD_DIR PACKAGE_NAME GENNOTEBOOK
set -euo pipefail

build="$1"
package="$2"
gennotebook="$3"
cmake="${CMAKE:-cmake}"
cpack="${CPACK:-cpack}"

work="$(mktemp -d)"
app_pid=""
cleanup() {
    [[ -z "$app_pid" ]] || kill "$app_pid" 2>/dev/null || true
    rm -rf -- "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# --- the archive --------------------------------------------------------
"$cpack" -G TGZ --config "$build/CPackConfig.cmake" -B "$work/pack" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
archive="$work/pack/$package.tar.gz"
[[ -f "$archive" ]] || fail "no $package.tar.gz in: $(ls "$work/pack")"

tar -tzf "$archive" | sort >"$work/listing"
expected=(LICENSE README.txt quillbox quillbox-mknotebook quillbox.svg setup.sh
          share/org.quillbox.quillbox.metainfo.xml share/quillbox.desktop)
printf "$package/%s\n" "${expected[@]}" | sort >"$work/expected"
# Anything under mdb/ would overwrite the user's notebook on an upgrade.
diff -u "$work/expected" <(grep -v '/$' "$work/listing") ||
    fail "the archive holds other files than the portable folder's"
for exe in quillbox quillbox-mknotebook setup.sh; do
    tar -tvzf "$archive" "$package/$exe" | grep -q '^-rwx' || fail "$exe is not executable"
done
grep -q 'apt-get install' <(tar -xOzf "$archive" "$package/README.txt") ||
    fail "README.txt does not say how to install the libraries"

# --- first unpack and set-up ----------------------------------------------
# A space in the path exercises the desktop entry's quoting.
home="$work/home"
dest="$work/my apps"
dir="$dest/$package"
mkdir -p "$home" "$dest"
tar -xzf "$archive" -C "$dest"
[[ ! -e "$dir/mdb" ]] || fail "unpacking made an mdb folder"

# setup.sh must find its folder from wherever it is started.
(cd / && env -u XDG_DATA_HOME HOME="$home" "$dir/setup.sh") >"$work/setup1.log" 2>&1 ||
    { cat "$work/setup1.log" >&2; fail "setup.sh failed"; }
notebook="$dir/mdb/code.mdb"
[[ "$(head -c 15 "$notebook")" == "SQLite format 3" ]] || fail "setup.sh made no notebook"

entry="$home/.local/share/applications/quillbox.desktop"
[[ -f "$entry" ]] || fail "setup.sh wrote no desktop entry"
grep -qxF "Exec=\"$dir/quillbox\"" "$entry" || fail "Exec= is not the quoted program path: $(grep ^Exec= "$entry")"
grep -qxF "Icon=$dir/quillbox.svg" "$entry" || fail "Icon= is not the icon's path: $(grep ^Icon= "$entry")"
grep -qxF "TryExec=$dir/quillbox" "$entry" || fail "TryExec= is not the program's path"

# --- the validators, where installed ----------------------------------------
if command -v desktop-file-validate >/dev/null; then
    for f in "$dir/share/quillbox.desktop" "$entry"; do
        out="$(desktop-file-validate "$f" 2>&1)" || fail "desktop-file-validate $f: $out"
        [[ -z "$out" ]] || fail "desktop-file-validate $f: $out"
    done
else
    echo "desktop-file-validate not installed: desktop entries not validated"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$dir/share/org.quillbox.quillbox.metainfo.xml" ||
        fail "appstreamcli rejects the metainfo"
else
    echo "appstreamcli not installed: metainfo not validated"
fi

# --- the unpacked program opens its own notebook -----------------------------
# Started from another folder: the notebook is found beside the executable.
(cd / && exec env QT_QPA_PLATFORM=offscreen "$dir/quillbox") >"$work/app.log" 2>&1 &
app_pid=$!
# The notebook stays open while the program runs.
target="$(readlink -f "$notebook")"
opened=""
for _ in $(seq 1 100); do
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log" >&2; fail "quillbox ended at start"; }
    for fd in /proc/"$app_pid"/fd/*; do
        [[ "$(readlink "$fd" 2>/dev/null)" != "$target" ]] || opened=yes
    done
    [[ -z "$opened" ]] || break
    sleep 0.1
done
[[ -n "$opened" ]] || { cat "$work/app.log" >&2; fail "quillbox did not open $notebook"; }
sleep 1
kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log" >&2; fail "quillbox ended while running"; }
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""

# --- upgrade: unpack again over the folder, set up again -----------------------
# The user's notes stand in for a notebook that has been worked in.
rm -f "$notebook"
"$gennotebook" --articles 50 "$notebook" >/dev/null
cp -p "$notebook" "$work/notes-before.mdb"
tar -xzf "$archive" -C "$dest"
(cd / && env -u XDG_DATA_HOME HOME="$home" "$dir/setup.sh") >"$work/setup2.log" 2>&1 ||
    { cat "$work/setup2.log" >&2; fail "second setup.sh failed"; }
cmp "$work/notes-before.mdb" "$notebook" || fail "the upgrade changed the user's notebook"
[[ -f "$entry" ]] || fail "the second setup.sh lost the desktop entry"

# --- removal takes the entry and leaves the notebook ---------------------------
env -u XDG_DATA_HOME HOME="$home" "$dir/setup.sh" --remove >/dev/null
[[ ! -e "$entry" ]] || fail "setup.sh --remove left the desktop entry"
cmp "$work/notes-before.mdb" "$notebook" || fail "setup.sh --remove changed the notebook"

# --- installing -----------------------------------------------------------
# Into a folder of the user's own: the same portable folder, no notebook.
"$cmake" --install "$build" --prefix "$work/own" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "install into a folder of one's own failed"; }
[[ -x "$work/own/setup.sh" && -x "$work/own/quillbox" ]] || fail "the install is not the portable folder"
[[ ! -e "$work/own/mdb" ]] || fail "the install brought a notebook"
# Into a system prefix (staged, so nothing can land outside the temporary
# folder): refused with the reason, and nothing copied.
if DESTDIR="$work/stage" "$cmake" --install "$build" --prefix /usr >"$work/system.log" 2>&1; then
    fail "install into /usr was not refused"
fi
grep -q 'QUILLBOX_SYSTEM_INSTALL' "$work/system.log" || fail "the refusal does not name the option: $(cat "$work/system.log")"
[[ ! -e "$work/stage" ]] || fail "the refused install copied files"

echo "package $package: packed, unpacked, set up, started, upgraded and removed"
