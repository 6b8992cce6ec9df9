// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSqlDatabase>
#include <QString>

// The connection to the notebook file. It is opened through SQLite's URI
// form in read-write mode, so a missing file is reported, never created; a
// file this process may not change is opened read-only instead.
class NoteConnection {
public:
    NoteConnection();
    ~NoteConnection();
    NoteConnection(const NoteConnection &) = delete;
    NoteConnection &operator=(const NoteConnection &) = delete;

    void Disconnect();
    void setDatabase(const QString &path) { m_path = path; }
    // Opens the file for reading only even where it could be written.
    void setReadOnly(bool readOnly) { m_forceReadOnly = readOnly; }
    QString database() const { return m_path; }
    void Connect(); // throws StoreError
    bool connected() const;
    // Whether the open notebook was opened for reading only (the file or its
    // folder cannot be written by this process).
    bool readOnly() const { return m_readOnly; }

    QSqlDatabase db() const;

private:
    void open(const QString &absolutePath, bool readOnly);

    QString m_connectionName;
    QString m_path;
    bool m_readOnly = false;
    bool m_forceReadOnly = false;
};
