// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <vector>

class QAction;
class ArticlePanel;
class NoteTreeView;
class QWidget;
struct NoteRow;

// The folder tree from the keyboard and several rows at once: Ctrl- and
// Shift-click select several rows; Delete asks as 删除 does, Return opens
// the highlighted row as a click does, Ctrl+S saves the editor in front as
// its save button does. The arrow keys only move the highlight.
class TreeKeys : public QObject {
    Q_OBJECT
public:
    // Keys of `tree` and of `window`; Delete triggers `del`, Ctrl+S saves
    // through `panel`.
    TreeKeys(NoteTreeView *tree, QAction *del, ArticlePanel *panel, QWidget *window);

    QAction *deleteAction() const { return m_delete; }
    QAction *openAction() const { return m_open; }
    QAction *saveAction() const { return m_save; }

    // Bookmarks what the user meant: the articles among several selected
    // rows, else the row `current` names; one transaction either way.
    static void bookmarkMeant(const std::vector<NoteRow *> &selected, const QString &current);

private:
    QAction *m_delete, *m_open, *m_save;
};
