// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSet>
#include <QTreeView>
#include <vector>

class NoteTreeModel;
struct NoteRow;

// A tree list over a NoteTreeModel. Its current row and the cursor's current
// row move together (clicks and keyboard alike); only a plain click is
// reported as one (a click with Ctrl or Shift only adds to the selection). Folders that were open
// stay open across a rebuild of the model.
class NoteTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit NoteTreeView(QWidget *parent = nullptr);

    void setNoteModel(NoteTreeModel *model);
    NoteTreeModel *noteModel() const { return m_model; }

    // The current row when it is selected, else the first selected one.
    NoteRow *selectedRow() const;
    // Every selected row, in record order.
    std::vector<NoteRow *> selectedRows() const;
    void expandEverything();
    void collapseEverything();

    // Makes `index` the current, selected row, as a click would, but
    // without reporting a click.
    void makeCurrent(const QModelIndex &index);
    // Selects `row`, opens the folders above it and scrolls it into view;
    // false when the tree does not show it (a search may hide it).
    bool revealRow(NoteRow *row);

    // A quiet hint in the empty tree, while no search hides its rows.
    void setPlaceholderText(const QString &text);
    QString placeholderText() const { return m_placeholder; }
    bool showsPlaceholder() const;
    // The hint while the tree's record set is not open at all (no notebook).
    void setClosedText(const QString &text);
    // The hint the tree shows now, or empty.
    QString hint() const;

signals:
    void rowClicked();
    void mouseLeft();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void followCursor();
    void keepCurrentSelected();
    void restoreExpanded();
    std::vector<QModelIndex> foldersBelow(const QModelIndex &top, int topLevel, int *deepest) const;
    int levelOf(QModelIndex index) const;

    NoteTreeModel *m_model = nullptr;
    QSet<qint64> m_expanded;
    bool m_syncing = false;
    Qt::KeyboardModifiers m_clickModifiers;
    QString m_placeholder;
    QString m_closedText;
};
