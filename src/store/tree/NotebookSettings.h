// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// What the program remembers about a notebook (its window, the folders last
// used), kept inside the notebook file in a table of its own, made on the
// first write. The program has no settings anywhere else.
class NotebookSettings {
    Q_DECLARE_TR_FUNCTIONS(NotebookSettings)
public:
    static const QString Table;

    explicit NotebookSettings(const QSqlDatabase &db) : m_db(db) {}

    // The value kept under `key`; null when none is (or there is no table).
    QVariant value(const QString &key) const;
    // Keeps `value` under `key`, in one transaction with its read-back.
    // Never to be called on a read-only notebook. Throws StoreError.
    void setValue(const QString &key, const QVariant &value);

private:
    QSqlDatabase m_db;
};
