// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <vector>

class NoteCursor;
struct NoteRow;

// The rows of a cursor as a flat list, for the folder picker: the title for
// display and the row's NodeId (a qint64) under Qt::UserRole, so a combo box
// finds a folder with findText() and findData(); the folder's path, as
// "数据库 › 连接", is its tooltip.
//
// The model keeps its own copy of the row list and follows the cursor's
// single-row changes with matching insert, remove and change signals, so a
// folder created or renamed while a picker is open shows up at once without
// the picker losing its choice. Only a re-read or a filter change resets it.
//
// For telling folders of the same title apart, each entry also gives its
// path under PathRole and whether another folder bears its title under
// TitleRepeatsRole. Both are worked out for the whole list at most once per
// change of it, not on every paint.
class FolderListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PathRole = Qt::UserRole + 1, TitleRepeatsRole };

    explicit FolderListModel(NoteCursor *cursor, QObject *parent = nullptr);
    ~FolderListModel() override;

    NoteCursor *cursor() const { return m_cursor; }
    NoteRow *rowAt(int row) const;
    qint64 nodeIdAt(int row) const; // 0 outside the list
    QString titleAt(int row) const;
    QString pathAt(int row) const; // "数据库 › 连接"; empty outside the list
    bool titleRepeatsAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    int positionFor(const NoteRow *row) const;
    QString pathOfKey(qint64 key) const;
    void forgetPaths();
    int rowOf(const NoteRow *row) const;

    void onAboutToReset();
    void onResetDone();
    void onRowInserted(NoteRow *row);
    void onRowChanged(NoteRow *row);
    void onRowAboutToBeRemoved(NoteRow *row);
    void onRowRemoved(NoteRow *row);

    NoteCursor *m_cursor;
    std::vector<NoteRow *> m_rows; // ascending seq, as the cursor shows them
    NoteRow *m_removing = nullptr;
    bool m_resetting = false;
    // Worked out on demand and dropped at every change of the list.
    mutable QHash<qint64, QString> m_paths;
    mutable QHash<QString, int> m_titleCounts;
};
