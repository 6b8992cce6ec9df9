// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

class QMenu;
class QWidget;
class NoteTreeView;

// Notebooks kept in the Access format: the question at start that converts
// one in place, and "导入 Access 笔记本…" in the folder tree's menus, which
// brings one in as a folder. Both show progress with a Cancel button.
namespace AccessCommands {

// At start, before the notebook at `path` is opened: when it is an Access
// file, asks whether to convert it and does so. Returns the text of a
// notice to show once the notebook is open (empty for none). On No, a
// failure or Cancel the file is left exactly as it was, and the caller
// opens it as usual.
QString offerConversion(const QString &path);

// "导入 Access 笔记本…" for the folder tree's current row (hidden on an
// article), and the same for the tree's empty space (the top level). Both
// go after the menu's existing items, so after "导入…".
void addRowItem(QMenu *menu, NoteTreeView *tree);
void addNotebookItem(QMenu *menu, NoteTreeView *tree);

// The import under the folder `parentKey` (0: the top level).
void importAccess(NoteTreeView *tree, qint64 parentKey);

// Replaces the file chooser (tests); an empty chooser restores it. It
// returns the chosen file, or empty when the user declined.
using FileChooser = std::function<QString(QWidget *parent, const QString &caption)>;
void setFileChooser(FileChooser chooser);

} // namespace AccessCommands
