// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

class ArticlePanel;
class NoteQuery;
class NoteTable;

// Under the title box: where the article the panel shows lives, its folders
// from the top down and its own title, "数据库 › 连接 › TADOQuery 用法". Read
// from the table, so a row a search found shows its whole path too; the
// whole path is in the tooltip.
class ArticlePath : public QLabel {
    Q_OBJECT
public:
    ArticlePath(ArticlePanel *panel, NoteQuery &notes, QWidget *parent);

    // The path of the row `key`; empty when there is no such row.
    static QString pathOf(const NoteTable &table, qint64 key);

    // A deep path must not widen the window: the label takes the room it
    // has and cuts the path at its start, where the folders are.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void refreshSoon();

    ArticlePanel *m_panel;
    NoteQuery &m_notes;
    bool m_pending = false;
};
