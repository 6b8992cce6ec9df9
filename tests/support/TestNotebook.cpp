// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestNotebook.h"

#include "store/NoteSchema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {
QString nextConnectionName() {
    static std::atomic<int> n{0};
    return QStringLiteral("testnotebook-%1").arg(++n);
}

void check(bool ok, const QSqlQuery &q) {
    if (!ok)
        throw std::runtime_error(q.lastError().text().toStdString() + " in " +
                                 q.lastQuery().toStdString());
}
} // namespace

// SQLite creates the file but not its folders, so the mdb/ folder is made first. A throwaway
// connection under its own unique name builds the tables through NoteSchema and is then dropped.
void makeEmptyNotebook(const QString &path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString name = nextConnectionName();
    {
        // The handle lives only inside this block so that no QSqlDatabase copy is left when
        // removeDatabase runs below. Qt warns about and keeps a connection that still has a live
        // handle.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error("cannot create test notebook");
        NoteSchema::create(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// m_dir is declared before m_connection, so the temporary folder exists before path() is used
// here. The file is built first and then opened under a connection that lasts as long as the
// notebook. The busy timeout lets this connection wait up to 5000 ms for a lock held by the
// program's connections, instead of failing at once.
TestNotebook::TestNotebook() : m_connection(nextConnectionName()) {
    makeEmptyNotebook(path());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path());
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    db.open();
}

namespace {
#ifdef Q_OS_LINUX
// Reads the inode flags, changes only the immutable bit and writes them back. Returns false when
// the path cannot be opened or either ioctl fails. A read-only open also works on a folder, which
// makeFolderUnwritable relies on.
bool setImmutable(const QString &path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}
#endif
} // namespace

// Root passes mode-bit checks, so under euid 0 the immutable attribute is used instead.
// m_immutable records whether it was set, so the destructor can clear it. Each branch also checks
// that a write is really refused now, so true means the file cannot be written, not just that the
// call succeeded.
bool TestNotebook::makeUnwritable() {
#ifdef Q_OS_LINUX
    if (::geteuid() == 0) {
        m_immutable = setImmutable(path(), true);
        return m_immutable && ::access(QFile::encodeName(path()).constData(), W_OK) != 0;
    }
    return QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther) &&
           ::access(QFile::encodeName(path()).constData(), W_OK) != 0;
#else
    return QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther) &&
           !QFileInfo(path()).isWritable();
#endif
}

// The flag is set before trying, so the destructor restores the folder even when the attempt fails
// partway. Read and search for the owner keep code.mdb reachable and readable, while nothing can
// be created, removed or renamed in the folder.
bool TestNotebook::makeFolderUnwritable() {
    const QString mdb = QFileInfo(path()).absolutePath();
    m_folderUnwritable = true;
#ifdef Q_OS_LINUX
    if (::geteuid() == 0)
        return setImmutable(mdb, true) && ::access(QFile::encodeName(mdb).constData(), W_OK) != 0;
#endif
    return QFile::setPermissions(mdb, QFile::ReadOwner | QFile::ExeOwner) &&
           !QFileInfo(mdb).isWritable();
}

// QTemporaryDir deletes its folder when m_dir is destroyed after this body. An immutable file or a
// folder without write permission would stop that, so both are undone first. Only then is the
// connection closed and removed from Qt's registry.
TestNotebook::~TestNotebook() {
#ifdef Q_OS_LINUX
    if (m_immutable)
        setImmutable(path(), false); // or the temporary folder could not be removed
    if (m_folderUnwritable && ::geteuid() == 0)
        setImmutable(QFileInfo(path()).absolutePath(), false);
#endif
    if (m_folderUnwritable)
        QFile::setPermissions(QFileInfo(path()).absolutePath(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        // false fetches the registered connection without opening it again.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QString TestNotebook::folder() const {
    return m_dir.path();
}
QString TestNotebook::path() const {
    return m_dir.path() + QStringLiteral("/mdb/code.mdb");
}
QSqlDatabase TestNotebook::db() {
    return QSqlDatabase::database(m_connection, false);
}

// QVariantMap iterates in key order, and both loops walk the same map, so the quoted names and the
// bound values line up. For example, {Title: "A", type: 0} gives INSERT INTO delphi
// ("Title","type") VALUES (?,?) bound to "A", 0. The result is the rowid SQLite gave the new row.
qint64 TestNotebook::addRow(const QVariantMap &columns) {
    QStringList names, marks;
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        names << u'"' + it.key() + u'"';
        marks << QStringLiteral("?");
    }
    QSqlQuery q(db());
    check(q.prepare(QStringLiteral("INSERT INTO delphi (%1) VALUES (%2)")
                        .arg(names.join(u','), marks.join(u','))),
          q);
    for (const QVariant &v : columns)
        q.addBindValue(v);
    check(q.exec(), q);
    return q.lastInsertId().toLongLong();
}

// Folders are rows with type 0; addArticle below writes type 1.
qint64 TestNotebook::addFolder(const QString &title, qint64 parentId) {
    return addRow({{QStringLiteral("Title"), title},
                   {QStringLiteral("ParentId"), parentId},
                   {QStringLiteral("type"), 0}});
}

qint64 TestNotebook::addArticle(const QString &title, qint64 parentId, const QString &code,
                                const QString &example, const QString &notes,
                                const QString &createTime, int read, int bookmark) {
    // Maps the parameters onto the table's own column names: info is the code, Demoinfo the
    // example, Richinfo the notes and shuqian the bookmark flag.
    return addRow({{QStringLiteral("Title"), title},
                   {QStringLiteral("ParentId"), parentId},
                   {QStringLiteral("type"), 1},
                   {QStringLiteral("info"), code},
                   {QStringLiteral("Demoinfo"), example},
                   {QStringLiteral("Richinfo"), notes},
                   {QStringLiteral("CreateTime"), createTime},
                   {QStringLiteral("Read"), read},
                   {QStringLiteral("shuqian"), bookmark}});
}

// Uses SELECT *, so the map has one entry per column, keyed by column name. A NodeId with no row
// leaves the map empty.
QVariantMap TestNotebook::row(qint64 nodeId) {
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT * FROM delphi WHERE NodeId=?"));
    q.addBindValue(nodeId);
    check(q.exec(), q);
    QVariantMap m;
    if (q.next()) {
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            m.insert(r.fieldName(i), q.value(i));
    }
    return m;
}

QString TestNotebook::rowBytes(qint64 nodeId) {
    QSqlQuery columns(db());
    check(columns.exec(QStringLiteral("SELECT name FROM pragma_table_info('delphi')")), columns);
    QStringList parts;
    while (columns.next()) {
        const QString c = u'"' + columns.value(0).toString() + u'"';
        parts << QStringLiteral("typeof(%1) || ':' || quote(%1)").arg(c);
    }
    QSqlQuery q(db());
    check(q.prepare(QStringLiteral("SELECT %1 FROM delphi WHERE NodeId=?")
                        .arg(parts.join(QStringLiteral(" || '|' || ")))),
          q);
    q.addBindValue(nodeId);
    check(q.exec(), q);
    return q.next() ? q.value(0).toString() : QString();
}

// The column name is quoted as an identifier. No matching row gives an invalid QVariant.
QVariant TestNotebook::value(qint64 nodeId, const QString &column) {
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT \"%1\" FROM delphi WHERE NodeId=?").arg(column));
    q.addBindValue(nodeId);
    check(q.exec(), q);
    return q.next() ? q.value(0) : QVariant();
}

int TestNotebook::rowCount() {
    QSqlQuery q(db());
    check(q.exec(QStringLiteral("SELECT count(*) FROM delphi")), q);
    q.next();
    return q.value(0).toInt();
}

// Runs any SQL on the test's connection and throws with the statement text when it fails.
void TestNotebook::exec(const QString &sql) {
    QSqlQuery q(db());
    check(q.exec(sql), q);
}

void TestNotebook::damage(const QString &name) {
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM "
                             "sqlite_master WHERE name=?"));
    q.addBindValue(name);
    if (!q.exec() || !q.next())
        throw std::runtime_error("no such object to damage");
    const qint64 page = q.value(0).toLongLong();
    const qint64 size = q.value(1).toLongLong();
    // Releases the result set, so the connection holds no open statement while the file is written
    // and then reopened below.
    q.finish();
    QFile f(path());
    if (!f.open(QIODevice::ReadWrite) || !f.seek((page - 1) * size) ||
        f.write(QByteArray(int(size / 2), char(0xAA))) != size / 2)
        throw std::runtime_error("cannot damage the notebook");
    f.close();
    // This connection starts afresh, and a changed header makes every other
    // one drop the pages it holds.
    QSqlDatabase own = db();
    own.close();
    own.open();
    // Writing user_version changes the file header; the millisecond value modulo 100000 makes it
    // unlikely to equal the stored one.
    exec(
        QStringLiteral("PRAGMA user_version=%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000));
}

// Creates one BEFORE trigger per statement kind, named refuse_INSERT, refuse_UPDATE and
// refuse_DELETE. RAISE(ABORT) fails the statement with 'refused by test'. A second call throws,
// because the trigger names already exist.
void TestNotebook::refuseWrites() {
    for (const char *op : {"INSERT", "UPDATE", "DELETE"})
        exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON delphi "
                            "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
                 .arg(QLatin1String(op)));
}
