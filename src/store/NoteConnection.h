#pragma once

#include <QSqlDatabase>
#include <QString>

// The connection to the notebook file. It is opened through SQLite's URI
// form in read-write mode, so a missing file is reported, never created.
class NoteConnection {
public:
    NoteConnection();
    ~NoteConnection();
    NoteConnection(const NoteConnection &) = delete;
    NoteConnection &operator=(const NoteConnection &) = delete;

    void Disconnect();
    void setDatabase(const QString &path) { m_path = path; }
    QString database() const { return m_path; }
    void Connect(); // throws StoreError
    bool connected() const;
    QSqlDatabase db() const;

private:
    QString m_connectionName;
    QString m_path;
};
