// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class ArticlePanel;
class NoteTreeView;
class TDM;

// A click in the folder tree or the bookmark tree shows its article in the
// panel, once a pending edit is settled. When the user backs out of that
// question, the panel keeps its article and the tree's highlight returns to
// the row the panel stands for.
class ArticleBrowsing : public QObject {
    Q_OBJECT
public:
    ArticleBrowsing(ArticlePanel *panel, TDM &dm, NoteTreeView *folderTree,
                    NoteTreeView *bookmarkTree, QObject *parent = nullptr);

    void folderTreeClicked();
    void bookmarkTreeClicked();

private:
    void highlightShown(NoteTreeView *tree, const QString &fallbackKey);

    ArticlePanel *m_panel;
    TDM &m_dm;
    NoteTreeView *m_folderTree;
    NoteTreeView *m_bookmarkTree;
};
