// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "KeyIndex.h"
#include "RowStore.h"
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The rows of one "select" over the note table, with the statements that
// read and write them. A table can hold in memory only the columns the
// folder tree shows (key, parent, title, type, bookmark): the texts (code,
// example, notes) and the rest stay in the file and are fetched by key when
// asked for, which keeps a large notebook small in memory; nothing a reader
// sees differs. The tree's columns are read through the covering index
// TreeIndex keeps, when the notebook has it.
//
// Every change goes to the database in one transaction before the in-memory
// row changes, so a refused write leaves memory and file alike.
class QSqlError;

class NoteTable : public QObject {
    Q_OBJECT
public:
    explicit NoteTable(QObject *parent = nullptr);
    ~NoteTable() override;

    // Reads the rows of table `table` (optionally those whose column
    // `whereColumn` equals `whereValue`). Throws StoreError when the table or
    // one of the columns the notebook needs is missing or cannot be read.
    void open(const QSqlDatabase &db, const QString &table, const QString &whereColumn = {},
              const QVariant &whereValue = {}, bool lazy = false);
    // The same, for a table whose matching keys are already known (from a
    // full read made a moment ago): only those rows are read, by key,
    // instead of scanning the whole file again. `keys` are in record order.
    void openKeys(const QSqlDatabase &db, const QString &table, const QString &whereColumn,
                  const std::vector<qint64> &keys, bool lazy = false);
    void close();
    bool isOpen() const { return m_open; }
    QSqlDatabase database() const { return m_db; }
    QString tableName() const { return m_table; }

    // Takes in rows that were stored by other means (a bulk import in one
    // transaction): they are read by key and appended in the order given,
    // and every listener hears of each as of a row just inserted. Throws
    // StoreError when they cannot be read. `inKeyPlace`: rows that come
    // back take their place by key among the others, as a fresh read of
    // the file would show them, instead of coming last.
    void appendStored(const std::vector<qint64> &keys, bool inKeyPlace = false);

    int columnCount() const { return int(m_columns.size()); }
    QString columnName(int column) const { return m_columns.at(column); }
    // Index of a column matched without regard to case, or -1.
    int columnIndex(QStringView name) const;
    int keyColumn() const { return m_keyColumn; }

    const std::vector<NoteRow *> &rows() const { return m_rowList; }
    // Every row's ordinal is below this, removed rows included.
    std::size_t ordinalLimit() const { return m_store.rowCount(); }
    NoteRow *findByKey(qint64 nodeId) const { return m_byKey.value(nodeId); }
    qint64 key(const NoteRow *row) const;

    // The value of one column of a row; columns left in the file are fetched by key.
    QVariant value(const NoteRow *row, int column) const;
    // Whether a text of the row comes back from the file exactly as stored:
    // false for bytes that are not UTF-8, which a reader sees replaced, and
    // for a NUL, which an editor cannot carry. Such a text would change if
    // it went through an editor and back.
    bool textIsExact(const NoteRow *row, int column) const;
    // A column held in memory, seen in place without a copy; null for a
    // column left in the file.
    NoteCell cell(const NoteRow *row, int column) const {
        const int slot = column >= 0 && column < int(m_slotOf.size()) ? m_slotOf[column] : -1;
        return slot < 0 ? NoteCell() : m_store.get(row, slot);
    }
    bool isLoaded(int column) const {
        return column >= 0 && column < int(m_slotOf.size()) && m_slotOf[column] >= 0;
    }
    // Whether the last open read the tree's columns through the covering
    // index; false when there was none, or it could not be read (then the
    // table was read instead).
    bool readThroughIndex() const { return m_readThroughIndex; }
    bool indexFailed() const { return m_indexFailed; }

    // Runs inside an update's transaction before the row is changed, with the
    // row's key and the values about to be written: it may take columns out
    // (they stay as stored) or throw, and then nothing is written.
    using WriteCheck = std::function<void(const QVariant &key, QHash<int, QVariant> &values)>;

    // Writes. Each is one transaction, stored before it returns; on failure it
    // throws StoreError and nothing in memory changes.
    NoteRow *insert(const QHash<int, QVariant> &values);
    void update(NoteRow *row, const QHash<int, QVariant> &values, const WriteCheck &check = {});
    // Adds one to a counter column in the file itself (a missing or
    // non-numeric value counts as 0), so that counts made elsewhere in the
    // meantime are kept.
    void addOne(NoteRow *row, int column);
    void remove(NoteRow *row);
    // Lets go of rows that the caller has deleted from the file in a
    // transaction of its own (a move to the trash), in the order given;
    // every listener hears of each as of a row removed.
    void forgetRemoved(const std::vector<NoteRow *> &rows);
    // Whether the row is one of those forgetRemoved is letting go of: they
    // stay in rows() until the last of them has been announced.
    bool isLeaving(const NoteRow *row) const { return m_leaving && m_leaving->contains(row); }
    // Takes in one column's values that the caller has written and read
    // back in a transaction of its own (a move of rows in the tree); every
    // listener hears of each row as of a row changed.
    void takeWritten(int column, const std::vector<std::pair<NoteRow *, QVariant>> &values);

signals:
    void aboutToReset();
    void resetDone();
    void rowAppended(NoteRow *row);
    void rowChanged(NoteRow *row, const QList<int> &columns);
    void rowAboutToBeRemoved(NoteRow *row);
    void rowRemoved(NoteRow *row); // still readable here; destroyed right after

private:
    void openImpl(const QSqlDatabase &db, const QString &table, const QString &whereColumn,
                  const QVariant &whereValue, const std::vector<qint64> *keys, bool lazy);
    void store(NoteRow *row, const std::vector<QVariant> &values);
    QString quoted(int column) const;
    QString selectList() const;
    // Runs a write and its read-back as one transaction (SideObjects::write).
    void writing(const QString &what, const std::function<void()> &work) const;
    // The key as the file holds it, to find the row by in a statement: a key
    // kept as text where the column has no type equals no number.
    QVariant storedKey(const NoteRow *row) const;
    void readBack(std::vector<QVariant> &values, const QString &whereSql, const QVariant &key,
                  const QString &what) const;
    std::vector<QVariant> loadedValues(const NoteRow *row) const;
    void placeByKey(const std::vector<NoteRow *> &added);
    [[noreturn]] void fail(const QString &what, const QString &detail) const;
    // The database refused: its own code and text go to the log, the user
    // reads them in the program's words.
    [[noreturn]] void refuse(const QString &what, const QSqlError &error) const;

    QSqlDatabase m_db;
    QString m_table;
    bool m_open = false;
    QStringList m_columns;
    QHash<QString, int> m_columnByFoldedName;
    std::vector<bool> m_lazy;
    std::vector<int> m_loadedColumns;
    std::vector<int> m_slotOf; // per column: its place among the loaded ones, or -1
    int m_keyColumn = -1;
    // Record places are numbered with room between them, so a row that
    // comes back can take its old place again.
    static constexpr quint64 SeqStep = 1024;
    quint64 m_nextSeq = SeqStep;
    RowStore m_store;
    std::vector<NoteRow *> m_rowList;
    bool m_readThroughIndex = false;
    bool m_indexFailed = false;
    KeyIndex m_byKey;
    const QSet<const NoteRow *> *m_leaving = nullptr;

    // The last row whose columns left in the file were fetched; a display reads them together.
    mutable const NoteRow *m_cachedRow = nullptr;
    mutable std::vector<QVariant> m_cachedValues;
};
