// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BenchCommon.h"

#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>
#include <string>

// What the benchmarks of the content search share: the notebooks that carry
// the content index, a read-only connection as the search thread opens one,
// and the plain-SQLite floor of a content search.
namespace BenchContent {

// A copy of the generated notebook of `articles` articles that carries the
// content index, kept next to it and made on first use, or again when the
// index in it is not one this build would search through. `buildMs` gets
// the time the build took when this call made it, and is left alone when
// not. Throws std::runtime_error.
QString indexedPath(int articles, double *buildMs = nullptr);

// A connection that only reads, opened as the search thread opens its own.
class ReadOnlyDb {
public:
    explicit ReadOnlyDb(const QString &path); // throws std::runtime_error
    ~ReadOnlyDb();
    ReadOnlyDb(const ReadOnlyDb &) = delete;
    ReadOnlyDb &operator=(const ReadOnlyDb &) = delete;
    QSqlDatabase db() const;

private:
    QString m_name;
};

// The floor: rows whose title, code, example or notes hold `needle`, found
// by a plain instr() scan. It is case-sensitive and knows nothing of Unicode
// case folding, so it does less than our search: it is the least any scan of
// the file costs.
qint64 floorScan(const BenchCommon::PlainDb &db, const std::string &needle);

} // namespace BenchContent
