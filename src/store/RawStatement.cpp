// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawStatement.h"

#include <QSqlDriver>
#include <QVariant>

#include <cstring>
#include <sqlite3.h>

// Reads SQLite's pointer out of the Qt driver's handle; checking the type name first makes any
// other driver give null instead of a misread pointer.
sqlite3 *RawStatement::handleOf(const QSqlDatabase &db) {
    const QVariant v = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || std::strcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    // The variant holds the sqlite3 pointer itself, so its data is a pointer to that pointer.
    return *static_cast<sqlite3 *const *>(v.data());
}

RawStatement::RawStatement(const QSqlDatabase &db, const QString &sql) {
    sqlite3 *handle = handleOf(db);
    if (!handle) {
        m_code = SQLITE_MISUSE;
        m_message = QStringLiteral("no SQLite connection");
        return;
    }
    const QByteArray text = sql.toUtf8();
    // Passing the byte length lets SQLite read the UTF-8 text without needing a closing NUL.
    const int rc = sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        m_code = sqlite3_extended_errcode(handle);
        m_message = QString::fromUtf8(sqlite3_errmsg(handle));
        sqlite3_finalize(m_stmt);
        // With the statement null, ok() is false and the code and text above tell why.
        m_stmt = nullptr;
    }
}

RawStatement::~RawStatement() {
    sqlite3_finalize(m_stmt);
}

void RawStatement::bind(int index, qint64 value) {
    sqlite3_bind_int64(m_stmt, index, value);
}

bool RawStatement::next() {
    const int rc = sqlite3_step(m_stmt);
    // SQLITE_DONE ends the rows without error; any code other than ROW or DONE is a failure.
    m_failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
    if (m_failed)
        noteError(rc);
    return rc == SQLITE_ROW;
}

void RawStatement::noteError(int code) {
    sqlite3 *db = sqlite3_db_handle(m_stmt);
    // The connection's extended code and message are preferred; the step's own code is used when
    // no connection is found.
    m_code = db ? sqlite3_extended_errcode(db) : code;
    m_message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

void RawStatement::reset() {
    // sqlite3_reset keeps bound values, so only changed parameters need binding again.
    sqlite3_reset(m_stmt);
    m_failed = false;
}

qint64 RawStatement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

bool RawStatement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QByteArrayView RawStatement::bytes(int column) const {
    const void *data = sqlite3_column_blob(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    // A NULL value or an empty blob gives a null view.
    return data ? QByteArrayView(static_cast<const char *>(data), size) : QByteArrayView();
}
