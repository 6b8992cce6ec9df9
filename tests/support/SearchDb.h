// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/search/ContentCache.h"
#include "store/search/ContentSearch.h"

#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>

// The connection content searches go through, opened as the search thread
// opens it: the index's cache (if any) with the notebook attached.
class SearchDb {
public:
    explicit SearchDb(const QString &path) {
        static int n = 0;
        m_name = QStringLiteral("test-search-db-%1").arg(++n);
        if (!ContentSearch::openReader(m_name, path))
            qFatal("cannot open the search connection");
    }
    ~SearchDb() { ContentCache::close(m_name); }
    SearchDb(const SearchDb &) = delete;
    SearchDb &operator=(const SearchDb &) = delete;
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};
