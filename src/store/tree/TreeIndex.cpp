// SPDX-License-Identifier: GPL-3.0-or-later
#include "TreeIndex.h"

#include "NoteColumns.h"
#include "RawStatement.h"
#include "SqlText.h"
#include "StoreLog.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

namespace TreeIndex {

namespace {
using SqlText::quoteIdentifier;

int onProgress(void *tick) {
    (*static_cast<const Tick *>(tick))();
    return 0;
}

// The tick runs while the statement does, every few thousand steps of SQLite's machine.
class Progress {
public:
    Progress(const QSqlDatabase &db, const Tick &tick) : m_db(tick ? RawStatement::handleOf(db) : nullptr) {
        if (m_db)
            sqlite3_progress_handler(m_db, 100000, onProgress, const_cast<Tick *>(&tick));
    }
    ~Progress() {
        if (m_db)
            sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

private:
    sqlite3 *m_db;
};

// The notebook's own names for the covered columns, in index order; empty
// when the table is not one the index can serve.
QStringList coveredColumns(const QSqlDatabase &db, const QString &table) {
    QSqlQuery info(db);
    if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table))))
        return {};
    QStringList names;
    QString key;
    int keyParts = 0;
    while (info.next()) {
        const QString name = info.value(1).toString();
        if (info.value(5).toInt() > 0) {
            ++keyParts;
            if (name.compare(NoteColumns::NodeId, Qt::CaseInsensitive) == 0 &&
                info.value(2).toString().compare(QStringLiteral("INTEGER"), Qt::CaseInsensitive) ==
                    0)
                key = name;
        }
        for (const QString &wanted : columns())
            if (name.compare(wanted, Qt::CaseInsensitive) == 0)
                names << name;
    }
    // Only an INTEGER PRIMARY KEY is the row number itself: otherwise the
    // index's order (by NodeId) would not be the table's.
    if (key.isEmpty() || keyParts != 1)
        return {};
    names.removeAll(key);
    names.prepend(key);
    return names;
}

// Whether the index of that name is the one this program makes: the covered
// columns in that order, ascending, plain collation, on every row, and not
// unique. Another program's index of the same name would give the tree
// another order, or refuse writes.
bool isOurs(const QSqlDatabase &db, const QString &table) {
    const QStringList covered = coveredColumns(db, table);
    if (covered.size() < 2)
        return false;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA index_list(%1)").arg(quoteIdentifier(table))))
        return false;
    bool listed = false;
    while (q.next())
        if (q.value(1).toString() == name())
            listed = q.value(2).toInt() == 0 && q.value(4).toInt() == 0;
    if (!listed || !q.exec(QStringLiteral("PRAGMA index_xinfo(%1)").arg(quoteIdentifier(name()))))
        return false;
    QStringList keys;
    while (q.next()) {
        if (q.value(5).toInt() == 0)
            continue; // the row's own key, which every index carries
        if (q.value(3).toInt() != 0 ||
            q.value(4).toString().compare(QStringLiteral("BINARY"), Qt::CaseInsensitive) != 0 ||
            q.value(2).isNull())
            return false;
        keys << q.value(2).toString().toCaseFolded();
    }
    QStringList wanted;
    for (const QString &c : covered)
        wanted << c.toCaseFolded();
    return keys == wanted;
}

bool create(const QSqlDatabase &db, const QString &table, const QStringList &covered,
            const Tick &tick) {
    QStringList quoted;
    for (const QString &c : covered)
        quoted << quoteIdentifier(c);
    QElapsedTimer clock;
    clock.start();
    Progress progress(db, tick);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3)")
                    .arg(quoteIdentifier(name()), quoteIdentifier(table), quoted.join(u',')))) {
        qCInfo(lcStore).noquote() << "the tree's index was not made:" << q.lastError().text();
        return false;
    }
    qCInfo(lcStore) << "made the tree's index in" << clock.elapsed() << "ms";
    return true;
}
} // namespace

QString name() {
    return QStringLiteral("quillbox_tree_columns");
}

const QStringList &columns() {
    static const QStringList names{NoteColumns::NodeId, NoteColumns::ParentId, NoteColumns::Title,
                                   NoteColumns::Type, NoteColumns::Shuqian};
    return names;
}

bool present(const QSqlDatabase &db, const QString &table) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='index' AND name=? "
                             "AND tbl_name=? COLLATE NOCASE"));
    q.addBindValue(name());
    q.addBindValue(table);
    return q.exec() && q.next() && isOurs(db, table);
}

bool ensure(const QSqlDatabase &db, const QString &table, const Tick &tick) {
    if (present(db, table))
        return true;
    // Whatever else goes by its name is not ours: it makes way.
    QSqlQuery drop(db);
    if (!drop.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(quoteIdentifier(name())))) {
        qCInfo(lcStore).noquote() << "an index not ours was left in place:"
                                  << drop.lastError().text();
        return false;
    }
    const QStringList covered = coveredColumns(db, table);
    if (covered.size() < 2)
        return false;
    return create(db, table, covered, tick);
}

bool rebuild(const QSqlDatabase &db, const QString &table, const Tick &tick) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(quoteIdentifier(name())))) {
        // Pages too damaged to be freed: the index is taken out of the schema
        // and its pages are left unused, which a later VACUUM gives back.
        qCWarning(lcStore).noquote() << "the damaged tree index could not be dropped:"
                                     << q.lastError().text();
        bool ok = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
        ok = ok && q.exec(QStringLiteral("PRAGMA schema_version"));
        const int version = ok && q.next() ? q.value(0).toInt() : 0;
        ok = ok && q.exec(QStringLiteral("PRAGMA writable_schema=ON"));
        if (ok) {
            q.prepare(QStringLiteral("DELETE FROM sqlite_master WHERE type='index' AND name=?"));
            q.addBindValue(name());
            ok = q.exec();
        }
        // A new schema version makes every connection read the schema again.
        ok = ok && q.exec(QStringLiteral("PRAGMA schema_version=%1").arg(version + 1));
        QSqlQuery(db).exec(QStringLiteral("PRAGMA writable_schema=OFF"));
        QSqlQuery(db).exec(ok ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
        if (!ok)
            return false;
        // The index's pages now belong to nothing, which the integrity check
        // reports and every snapshot's check would refuse: VACUUM writes the
        // file again without them.
        q.finish();
        Progress progress(db, tick);
        QSqlQuery vacuum(db);
        if (!vacuum.exec(QStringLiteral("VACUUM")))
            qCWarning(lcStore).noquote()
                << "the pages of the damaged tree index stay unused:" << vacuum.lastError().text();
    }
    return ensure(db, table, tick);
}

} // namespace TreeIndex
