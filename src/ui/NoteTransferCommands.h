// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

class QMenu;
class QWidget;
class TFrmain;

// Export and import of notes as plain files, offered in the folder tree's
// menus: the commands, the directory chooser, the progress dialog with its
// Cancel button and the closing message.
namespace NoteTransferCommands {

// Adds "导出…" and "导入…" for the folder tree's current row to `menu`: a
// folder exports its subtree and takes the import, an article exports
// itself (and, like the create commands, hides the import).
void addRowItems(QMenu *menu, TFrmain *window);

// Adds the same for the whole notebook, for the tree's empty space: the
// export takes every row, the import goes to the top level.
void addNotebookItems(QMenu *menu, TFrmain *window);

// The commands themselves. A key of 0 is the whole notebook or the top level.
void exportNotes(TFrmain *window, qint64 rootKey);
void importNotes(TFrmain *window, qint64 parentKey);

// Replaces the directory chooser (tests); an empty chooser restores it.
// It returns the chosen directory, or empty when the user declined.
using DirectoryChooser = std::function<QString(QWidget *parent, const QString &caption)>;
void setDirectoryChooser(DirectoryChooser chooser);

} // namespace NoteTransferCommands
