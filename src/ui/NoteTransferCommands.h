// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

class QMenu;
class QWidget;
class NoteTreeView;

// Export and import of notes as plain files, offered in the folder tree's
// menus: the commands, the directory chooser, the progress dialog with its
// Cancel button and the closing message.
namespace NoteTransferCommands {

// Adds "导出…" and "导入…" for the current row of the folder tree `tree` to
// `menu` (its window owns the questions and the progress): a
// folder exports its subtree and takes the import, an article exports
// itself (and, like the create commands, hides the import).
void addRowItems(QMenu *menu, NoteTreeView *tree);

// Adds the same for the whole notebook, for the tree's empty space: the
// export takes every row, the import goes to the top level.
void addNotebookItems(QMenu *menu, NoteTreeView *tree);

// The commands themselves. A key of 0 is the whole notebook or the top level.
void exportNotes(NoteTreeView *tree, qint64 rootKey);
void importNotes(NoteTreeView *tree, qint64 parentKey);

// Replaces the directory chooser (tests); an empty chooser restores it.
// It returns the chosen directory, or empty when the user declined.
using DirectoryChooser = std::function<QString(QWidget *parent, const QString &caption)>;
void setDirectoryChooser(DirectoryChooser chooser);

} // namespace NoteTransferCommands
