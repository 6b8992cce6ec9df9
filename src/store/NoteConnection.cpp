#include "NoteConnection.h"

#include "StoreError.h"
#include "StoreLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>

namespace {
QString newConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("quillbox-%1").arg(++counter);
}
} // namespace

NoteConnection::NoteConnection() : m_connectionName(newConnectionName()) {}

NoteConnection::~NoteConnection() {
    Disconnect();
}

void NoteConnection::Disconnect() {
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void NoteConnection::Connect() {
    Disconnect();
    if (m_path.isEmpty()) {
        qCWarning(lcStore) << "no notebook file given";
        throw StoreError(QCoreApplication::translate("TDM", "没有指定数据库文件"));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    // The URI form with mode=rw opens an existing file only: a missing
    // notebook is reported, never silently created empty. QUrl encodes
    // "?", "#" and "%" in folder names, which a hand-made "file:" text would not.
    QUrl url = QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(m_path).absoluteFilePath()));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("mode"), QStringLiteral("rw"));
    url.setQuery(query);
    db.setDatabaseName(url.toString(QUrl::FullyEncoded));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open()) {
        const QString detail = db.lastError().text();
        qCWarning(lcStore).noquote() << "cannot open" << m_path << "- SQLite error"
                                     << db.lastError().nativeErrorCode() << detail;
        throw StoreError(QCoreApplication::translate("TDM", "无法打开数据库 %1：%2")
                             .arg(QDir::toNativeSeparators(m_path), detail));
    }
}

bool NoteConnection::connected() const {
    return QSqlDatabase::contains(m_connectionName) &&
           QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlDatabase NoteConnection::db() const {
    return QSqlDatabase::database(m_connectionName, false);
}
