// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

// Writes a Jet 4 (Access 2000) database file holding one user table, from
// the file format as publicly documented (page 0 header, the MSysObjects
// catalog at page 2, table definition pages, data pages, long-value pages
// and usage maps). It exists to make test files for the Access import: it
// writes no indexes, no relationships and no properties, which the readers
// we test against do not need.
//
// Rows are streamed to the file as they are added, so a table of any size
// needs only a few pages of memory.
class JetWriter {
public:
    enum class Type { Long, Short, Text, Memo, DateTime };
    struct Column {
        QString name;
        Type type;
        bool autoNumber = false; // a Long that the database numbers
    };

    JetWriter(const QString &path, const QString &tableName, std::vector<Column> columns);
    ~JetWriter();
    JetWriter(const JetWriter &) = delete;
    JetWriter &operator=(const JetWriter &) = delete;

    // False (with error()) when the file cannot be made.
    bool open();
    // One value per column: a null QVariant is NULL; Long/Short take
    // integers, Text/Memo strings, DateTime a QDateTime or QDate.
    bool addRow(const std::vector<QVariant> &values);
    // Writes the catalog, the table definition and the maps, and closes.
    bool finish();
    QString error() const;

private:
    struct State;
    std::unique_ptr<State> d;
};
