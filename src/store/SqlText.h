// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>

// Pieces of SQL text that every statement of the store builds the same way.
namespace SqlText {

// A table or column name as SQL quotes it, so any name is taken literally.
inline QString quoteIdentifier(const QString &name) {
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// "?,?,…,?" with `count` parameters, for an IN list or a VALUES row.
inline QString placeholders(std::size_t count) {
    QStringList marks;
    marks.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(u',');
}

} // namespace SqlText
