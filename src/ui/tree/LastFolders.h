// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The folder last chosen for each kind of export or import, remembered per
// notebook inside the notebook file, so that the next chooser starts there.
// A read-only notebook is never written.
namespace LastFolders {

enum class Use { Export, Import, AccessImport };

// Where the chooser for `use` starts: the folder last used with this
// notebook while it still exists; empty (the chooser's own start) otherwise.
QString startIn(Use use);

// Keeps `folder` (a chosen directory) or the folder holding `file` (a
// chosen file) as the last used for `use`. Written only when it changed.
void rememberFolder(Use use, const QString &folder);
void rememberFileFolder(Use use, const QString &file);

} // namespace LastFolders
