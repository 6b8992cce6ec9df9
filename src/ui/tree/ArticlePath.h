// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

class TFrmain;
class NoteTable;

// In the status bar: where the article the panel shows lives, its folders
// from the top down and its own title, "数据库 › 连接 › TADOQuery 用法". Read
// from the table, so a row a search found shows its whole path too.
class ArticlePath : public QLabel {
    Q_OBJECT
public:
    explicit ArticlePath(TFrmain *window);

    // The path of the row `key`; empty when there is no such row.
    static QString pathOf(const NoteTable &table, qint64 key);

    // A deep path must not widen the window: the label takes the room the
    // status bar has and cuts the path at its start, where the folders are.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void refreshSoon();

    TFrmain *m_window;
    bool m_pending = false;
};
