// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the note table of a notebook into a new Access (Jet 4) file, to try
// and test the Access import with: texts and memos (long ones on long-value
// pages), dates, integers and NULLs as the notebook holds them.
#include "access/JetWriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cstdio>

// Prints the message under the tool's name and returns 1, so callers can either return it from
// main or store it in status.
static int fail(const QString &message) {
    std::fprintf(stderr, "quillbox-mkaccess: %s\n", qPrintable(message));
    return 1;
}

// How each notebook column is kept in Access.
static JetWriter::Column accessColumn(const QString &name, const QString &declaredType) {
    // The name is lowercased so the fixed names match in any case. Known note columns get a fixed
    // type; any other column whose declared type contains INT becomes Long and the rest become
    // Memo, so "priority INTEGER" becomes Long but "tag TEXT" becomes Memo, not Text.
    const QString n = name.toLower();
    using T = JetWriter::Type;
    if (n == QLatin1String("nodeid"))
        return {name, T::Long, true};
    if (n == QLatin1String("title"))
        return {name, T::Text};
    if (n == QLatin1String("createtime"))
        return {name, T::DateTime};
    if (n == QLatin1String("info") || n == QLatin1String("demoinfo") ||
        n == QLatin1String("richinfo"))
        return {name, T::Memo};
    if (declaredType.contains(QLatin1String("INT"), Qt::CaseInsensitive))
        return {name, T::Long};
    return {name, T::Memo};
}

// A NULL stays NULL with ok set to true. Otherwise the trimmed text is tried against three formats
// in turn and the first valid parse wins; if none fits, ok is false and the value is empty.
static QVariant dateValue(const QVariant &v, bool *ok) {
    *ok = true;
    if (v.isNull())
        return {};
    const QString s = v.toString().trimmed();
    for (const char *format : {"yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss", "yyyy/MM/dd"}) {
        const QDateTime t = QDateTime::fromString(s, QLatin1String(format));
        if (t.isValid())
            return t;
    }
    *ok = false;
    return {};
}

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a notebook's note table into a new Access (Jet 4) file."));
    parser.addHelpOption();
    const QCommandLineOption tableOption(QStringLiteral("table"),
                                         QStringLiteral("Name of the table in ACCESS_FILE."),
                                         QStringLiteral("NAME"), QStringLiteral("delphi"));
    const QCommandLineOption dropOption(QStringLiteral("drop-column"),
                                        QStringLiteral("Leave out a column (repeatable)."),
                                        QStringLiteral("COLUMN"));
    parser.addOption(tableOption);
    parser.addOption(dropOption);
    parser.addPositionalArgument(QStringLiteral("SQLITE_NOTEBOOK"),
                                 QStringLiteral("The notebook."));
    parser.addPositionalArgument(QStringLiteral("ACCESS_FILE"),
                                 QStringLiteral("The file to make."));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2)
        return fail(QStringLiteral("usage: quillbox-mkaccess [--table NAME] [--drop-column COLUMN] "
                                   "SQLITE_NOTEBOOK ACCESS_FILE"));
    if (!QFile::exists(args[0]))
        return fail(QStringLiteral("%1 does not exist").arg(args[0]));
    if (QFile::exists(args[1]))
        return fail(QStringLiteral("%1 already exists; not overwritten").arg(args[1]));

    // Failures after the writer is opened set status instead of returning, so the loop stops, the
    // block ends and the partly written file is removed below.
    int status = 0;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("in"));
        db.setDatabaseName(args[0]);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            return fail(db.lastError().text());

        std::vector<JetWriter::Column> columns;
        std::vector<int> source; // notebook column of each Access column
        std::vector<bool> isDate;
        QSqlQuery info(db);
        // The notebook table is always delphi; --table only names the table written into the
        // Access file.
        if (!info.exec(QStringLiteral("PRAGMA table_info(delphi)")))
            return fail(info.lastError().text());
        const QStringList dropped = parser.values(dropOption);
        // c counts every notebook column, dropped ones too, so source keeps the original position
        // for SELECT *: dropping the second of three columns gives source {0, 2}.
        for (int c = 0; info.next(); ++c) {
            const QString name = info.value(1).toString();
            if (dropped.contains(name, Qt::CaseInsensitive))
                continue;
            columns.push_back(accessColumn(name, info.value(2).toString()));
            source.push_back(c);
            isDate.push_back(columns.back().type == JetWriter::Type::DateTime);
        }
        // Empty both when delphi is missing and when every column was dropped.
        if (columns.empty())
            return fail(QStringLiteral("%1 has no table delphi").arg(args[0]));

        JetWriter writer(args[1], parser.value(tableOption), columns);
        QSqlQuery rows(db);
        rows.setForwardOnly(true);
        if (!writer.open())
            return fail(writer.error());
        // Rows are read in rowid order, so the Access rows follow the notebook's insertion order.
        if (!rows.exec(QStringLiteral("SELECT * FROM delphi ORDER BY rowid")))
            status = fail(rows.lastError().text());
        std::vector<QVariant> values(columns.size());
        // Each row reuses values, filling it slot by slot from the mapped notebook columns before
        // handing it to the writer.
        while (status == 0 && rows.next()) {
            for (size_t i = 0; i < columns.size(); ++i) {
                QVariant v = rows.value(source[i]);
                if (isDate[i]) {
                    bool ok;
                    v = dateValue(v, &ok);
                    // The error names the row by its first notebook column and shows the raw text
                    // that no format accepted.
                    if (!ok) {
                        status = fail(
                            QStringLiteral("row %1: %2 is not a date")
                                .arg(rows.value(0).toString(), rows.value(source[i]).toString()));
                        // Leaves values only partly filled; the status check below keeps that row
                        // from being added.
                        break;
                    }
                }
                values[i] = v;
            }
            if (status == 0 && !writer.addRow(values))
                status = fail(writer.error());
        }
        // finish runs only when every row was added without error.
        if (status == 0 && !writer.finish())
            status = fail(writer.error());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("in"));
    // On any failure after the writer opened, the new Access file is deleted rather than left
    // half-written.
    if (status != 0)
        QFile::remove(args[1]);
    return status;
}
