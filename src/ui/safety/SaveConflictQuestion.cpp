// SPDX-License-Identifier: GPL-3.0-or-later
#include "SaveConflictQuestion.h"

#include "store/NoteColumns.h"
#include "store/NoteQuery.h"
#include "ui/MsgBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>

namespace SaveConflictQuestion {
namespace {
// Matches the column name without regard to case, so "TITLE" and "title" both show as 标题; a column
// not listed here is shown under its own name.
QString fieldName(const QString &column) {
    namespace C = NoteColumns;
    auto is = [&](QStringView name) { return column.compare(name, Qt::CaseInsensitive) == 0; };
    if (is(C::Title))
        return QStringLiteral("标题");
    if (is(C::Info))
        return QStringLiteral("代码");
    if (is(C::DemoInfo))
        return QStringLiteral("代码示例");
    if (is(C::RichInfo))
        return QStringLiteral("注释说明");
    if (is(C::ParentId))
        return QStringLiteral("分类");
    return column;
}
} // namespace

Answer ask(QWidget *parent, const QString &articleTitle, const QList<FieldConflict> &conflicts) {
    QStringList names;
    for (const FieldConflict &c : conflicts)
        names << fieldName(c.column);
    MsgBox::Request request;
    request.parent = parent;
    request.caption = QStringLiteral("提示");
    request.text = QStringLiteral("文章“%1”的%2在本窗口打开之后已被其他窗口或程序修改。\n\n"
                                  "保留我的修改：用本窗口的内容覆盖已保存的内容；\n"
                                  "采用已保存的内容：本窗口的内容复制到剪贴板；\n"
                                  "取消：暂不保存，先看一看。")
                       .arg(articleTitle, names.join(QStringLiteral("、")));
    request.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    request.icon = QMessageBox::Warning;
    request.buttonTexts = {{QMessageBox::Yes, QStringLiteral("保留我的修改")},
                           {QMessageBox::No, QStringLiteral("采用已保存的内容")},
                           {QMessageBox::Cancel, QStringLiteral("取消")}};
    // Any answer other than Yes or No, including closing the box, counts as Cancel, so that no
    // write is made by accident.
    switch (MsgBox::show(request)) {
    case QMessageBox::Yes:
        return Answer::KeepMine;
    case QMessageBox::No:
        return Answer::TakeStored;
    default:
        return Answer::Cancel;
    }
}

QString clipboardText(const QList<FieldConflict> &conflicts) {
    // A single conflict goes on the clipboard as bare text; several go each under its field name
    // in 【】 brackets, separated by a blank line, so that the user can tell them apart.
    if (conflicts.size() == 1)
        return conflicts.first().ours;
    QStringList parts;
    for (const FieldConflict &c : conflicts)
        parts << QStringLiteral("【%1】\n%2").arg(fieldName(c.column), c.ours);
    return parts.join(QStringLiteral("\n\n"));
}

bool store(QWidget *parent, NoteQuery &query, const QString &articleTitle,
           QList<FieldSave> &fields) {
    // All work happens on the copy `trying`, so a cancel or a thrown error leaves `fields` exactly
    // as given; it is copied back only after a store succeeds.
    QList<FieldSave> trying = fields;
    for (;;) {
        try {
            const SaveOutcome outcome = SaveCheck::store(query, trying);
            // For a field the save followed, the stored text becomes both `loaded` and `ours`, so
            // the window takes it up as its own.
            for (const auto &[column, stored] : outcome.followed)
                for (FieldSave &f : trying)
                    if (f.column == column)
                        f.loaded = f.ours = stored;
            // Setting `loaded` to `ours` makes the next save compare against what this one wrote,
            // so it does not find a conflict with itself.
            for (FieldSave &f : trying)
                f.loaded = f.ours;
            fields = trying;
            return true;
        } catch (const SaveConflict &conflict) {
            // Keep and Take only adjust `trying` and go round the loop to try the store again;
            // Cancel is the only way out without a store. Errors other than a conflict pass
            // through to the caller.
            switch (ask(parent, articleTitle, conflict.fields())) {
            case Answer::KeepMine:
                SaveCheck::keepOurs(trying, conflict.fields());
                break;
            case Answer::TakeStored:
                QGuiApplication::clipboard()->setText(clipboardText(conflict.fields()));
                SaveCheck::takeStored(trying, conflict.fields());
                break;
            case Answer::Cancel:
                return false;
            }
            // Once more: the file may have changed again while the user read.
        }
    }
}

} // namespace SaveConflictQuestion
