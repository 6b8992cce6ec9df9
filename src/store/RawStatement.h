// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>

struct sqlite3;
struct sqlite3_stmt;

// A statement run through SQLite's own interface on a Qt connection, for the
// few reads that look at many texts: a text is seen in place, where a Qt
// query would first copy every one of them.
class RawStatement {
public:
    // Prepared on the connection's own handle; not ok() when there is none
    // (another driver) or SQLite refused the statement.
    RawStatement(const QSqlDatabase &db, const QString &sql);
    ~RawStatement();
    // SQLite's own handle under a Qt connection; null for another driver.
    static sqlite3 *handleOf(const QSqlDatabase &db);
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;

    bool ok() const { return m_stmt != nullptr; }
    void bind(int index, qint64 value); // 1-based, as SQLite counts
    // The next row; false at the end or on error (failed() tells which).
    bool next();
    bool failed() const { return m_failed; }
    // SQLite's code and text for a statement it refused or a step that failed.
    int errorCode() const { return m_code; }
    QString errorText() const { return m_message; }
    sqlite3_stmt *handle() const { return m_stmt; }
    // Ready to run again with new values.
    void reset();

    qint64 integer(int column) const;
    bool isNull(int column) const;
    // Valid until the next call of next() or reset().
    QByteArrayView bytes(int column) const;

private:
    sqlite3_stmt *m_stmt = nullptr;
    bool m_failed = false;
    int m_code = 0;
    QString m_message;
    void noteError(int code);
};
