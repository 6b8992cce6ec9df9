// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteSchema.h"

#include "StoreError.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace NoteSchema {

QString script() {
    QFile file(QStringLiteral(":/src/store/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError(QCoreApplication::translate("NoteSchema", "程序中缺少笔记表的定义"));
    return QString::fromUtf8(file.readAll());
}

void create(const QSqlDatabase &db) {
    // The script is a single statement: the driver runs it as it stands.
    QSqlQuery query(db);
    if (!query.exec(script()))
        throw StoreError(QCoreApplication::translate("NoteSchema", "无法建立笔记表：%1")
                             .arg(query.lastError().text()));
}

} // namespace NoteSchema
