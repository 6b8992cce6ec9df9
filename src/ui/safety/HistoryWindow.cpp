// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryWindow.h"

#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "store/StoreError.h"
#include "store/safety/LineDiff.h"
#include "ui/MsgBox.h"
#include "ui/QuillboxApplication.h"
#include "ui/UDM.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTreeWidget>

namespace C = NoteColumns;

namespace {
// Null when DM is absent or its note query is closed; callers check for that before reaching into
// the table.
NoteTable *notes() {
    return DM && DM->FDQuery1.isOpen() ? DM->FDQuery1.table() : nullptr;
}

// Below 10000 characters the count shows as is; from there it shows in thousands with one decimal,
// so 12345 becomes "12.3" with the thousand unit.
QString sizeText(qint64 characters) {
    if (characters < 10000)
        return QStringLiteral("%1 字").arg(characters);
    return QStringLiteral("%1 千字").arg(double(characters) / 1000.0, 0, 'f', 1);
}

// Marks the lines of `edit` for which `marked` holds, in `colour`.
void markLines(QPlainTextEdit *edit, const std::vector<bool> &marked, const QColor &colour) {
    QList<QTextEdit::ExtraSelection> selections;
    QTextBlock block = edit->document()->firstBlock();
    // Block i of the document goes with flag i, so each flag marks one line (wrapping is off in
    // these boxes). The walk ends at whichever runs out first, so flags past the last line mark
    // nothing.
    for (std::size_t i = 0; i < marked.size() && block.isValid(); ++i, block = block.next()) {
        if (!marked[i])
            continue;
        QTextEdit::ExtraSelection s;
        s.format.setBackground(colour);
        s.format.setProperty(QTextFormat::FullWidthSelection, true);
        s.cursor = QTextCursor(block);
        selections << s;
    }
    // Replaces whatever marks the box had, so marks from a previously selected version never pile
    // up.
    edit->setExtraSelections(selections);
}
} // namespace

// Matches the column name without regard to case; a column not in the table comes back unchanged
// as its own name.
QString HistoryWindow::fieldName(const QString &column) {
    const std::pair<QString, QString> names[] = {{C::Title, QStringLiteral("标题")},
                                                 {C::Info, QStringLiteral("代码")},
                                                 {C::DemoInfo, QStringLiteral("代码示例")},
                                                 {C::RichInfo, QStringLiteral("注释说明")}};
    for (const auto &[name, shown] : names)
        if (column.compare(name, Qt::CaseInsensitive) == 0)
            return shown;
    return column;
}

// The title is read once, here; a key with no row leaves it empty. The window deletes itself when
// closed.
HistoryWindow::HistoryWindow(QWidget *parent, qint64 nodeId) : QDialog(parent), m_nodeId(nodeId) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 560);
    QString title;
    if (NoteTable *table = notes())
        if (NoteRow *row = table->findByKey(nodeId))
            title = NoteCursor::textOf(table->value(row, table->columnIndex(C::Title)));
    setWindowTitle(QStringLiteral("历史版本 - %1").arg(title));

    VersionList = new QTreeWidget(this);
    VersionList->setObjectName(QStringLiteral("VersionList"));
    VersionList->setHeaderLabels(
        {QStringLiteral("时间"), QStringLiteral("字段"), QStringLiteral("大小")});
    VersionList->setRootIsDecorated(false);
    VersionList->header()->setStretchLastSection(false);
    VersionList->setMinimumWidth(260);

    auto textBox = [this](const QString &name) {
        auto *edit = new QPlainTextEdit(this);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setFont(QFont(QStringLiteral("Courier New"), 10));
        return edit;
    };
    VersionText = textBox(QStringLiteral("VersionText"));
    CurrentText = textBox(QStringLiteral("CurrentText"));
    auto captioned = [this](const QString &caption, QWidget *widget) {
        auto *box = new QWidget(this);
        auto *l = new QVBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(new QLabel(caption, box));
        l->addWidget(widget);
        return box;
    };
    auto *texts = new QSplitter(Qt::Horizontal, this);
    texts->addWidget(captioned(QStringLiteral("所选版本"), VersionText));
    texts->addWidget(captioned(QStringLiteral("当前内容"), CurrentText));
    auto *body = new QSplitter(Qt::Horizontal, this);
    body->addWidget(VersionList);
    body->addWidget(texts);
    body->setStretchFactor(1, 1);

    DiffSummary = new QLabel(this);
    DiffSummary->setObjectName(QStringLiteral("DiffSummary"));
    RestoreButton = new QPushButton(QStringLiteral("恢复此版本"), this);
    RestoreButton->setObjectName(QStringLiteral("RestoreButton"));
    // With auto-default off on both buttons, Enter does not press either one, so a keystroke
    // cannot restore a version by chance.
    RestoreButton->setAutoDefault(false);
    auto *closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("CloseButton"));
    closeButton->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(DiffSummary, 1);
    buttons->addWidget(RestoreButton);
    buttons->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(body, 1);
    layout->addLayout(buttons);

    connectGuarded(VersionList, &QTreeWidget::itemSelectionChanged, this,
                   &HistoryWindow::showSelected);
    connectGuarded(RestoreButton, &QPushButton::clicked, this, &HistoryWindow::restoreSelected);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    // The list is filled and its first version shown before the window appears.
    reload();
}

// Rebuilds the list and m_versions together: each item stores its index into m_versions, so one
// must never be refilled without the other. A store error is shown as a warning and leaves the
// list empty.
void HistoryWindow::reload() {
    VersionList->clear();
    m_versions.clear();
    if (NoteTable *table = notes()) {
        try {
            m_versions = History::versions(table->database(), m_nodeId);
        } catch (const StoreError &e) {
            MsgBox::inform(this, e.message(), QMessageBox::Warning);
        }
    }
    QList<QTreeWidgetItem *> rows;
    for (std::size_t i = 0; i < m_versions.size(); ++i) {
        const HistoryVersion &v = m_versions[i];
        auto *row = new QTreeWidgetItem;
        row->setText(0, v.replacedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        row->setText(1, fieldName(v.field));
        row->setText(2, sizeText(v.size));
        row->setData(0, Qt::UserRole, qulonglong(i));
        rows << row;
    }
    VersionList->addTopLevelItems(rows);
    for (int c = 0; c < 3; ++c)
        VersionList->resizeColumnToContents(c);
    // showSelected is called even when the list is empty, so the empty-history message and the
    // disabled button still appear.
    if (!rows.isEmpty())
        VersionList->setCurrentItem(rows.first());
    showSelected();
}

// Maps the selected item back to its version through the stored index; an index beyond m_versions,
// or no selection, gives null.
const HistoryVersion *HistoryWindow::selected() const {
    const QList<QTreeWidgetItem *> items = VersionList->selectedItems();
    if (items.isEmpty())
        return nullptr;
    const std::size_t i = items.first()->data(0, Qt::UserRole).toULongLong();
    return i < m_versions.size() ? &m_versions[i] : nullptr;
}

// Restore stays enabled only while a version is selected, the article row still exists and the
// notebook is writable.
void HistoryWindow::showSelected() {
    const HistoryVersion *v = selected();
    NoteTable *table = notes();
    NoteRow *row = table ? table->findByKey(m_nodeId) : nullptr;
    RestoreButton->setEnabled(v && row && !DM->readOnly());
    if (!v) {
        VersionText->clear();
        CurrentText->clear();
        DiffSummary->setText(m_versions.empty() ? QStringLiteral("这篇文章还没有历史版本。")
                                                : QString());
        return;
    }
    // The old text comes from the history store and the current one from the same column of the
    // live row. A deleted row compares against empty text, so every line counts as removed.
    const QString old = History::value(table->database(), v->id).toString();
    const QString now =
        row ? NoteCursor::textOf(table->value(row, table->columnIndex(v->field))) : QString();
    const LineDiff diff = LineDiff::compare(old, now);
    VersionText->setPlainText(old);
    CurrentText->setPlainText(now);
    // Lines the current text no longer has are marked red in the version box; lines it gained are
    // marked green in the current box.
    markLines(VersionText, diff.removed, QColor(255, 220, 220));
    markLines(CurrentText, diff.added, QColor(210, 245, 210));
    DiffSummary->setText(diff.removedCount == 0 && diff.addedCount == 0
                             ? QStringLiteral("%1：与当前内容相同").arg(fieldName(v->field))
                             : QStringLiteral("%1：当前内容删去 %2 行，新增 %3 行")
                                   .arg(fieldName(v->field))
                                   .arg(diff.removedCount)
                                   .arg(diff.addedCount));
}

// Does nothing without a selection, a table or write access. The row is located through the shared
// query DM->FDQuery1, which moves that query's cursor.
void HistoryWindow::restoreSelected() {
    const HistoryVersion *v = selected();
    NoteTable *table = notes();
    if (!v || !table || DM->readOnly())
        return;
    const QVariant text = History::value(table->database(), v->id);
    NoteQuery &q = DM->FDQuery1;
    if (!q.locate(C::NodeId, QString::number(m_nodeId))) {
        MsgBox::inform(this, QStringLiteral("该文章已不存在，无法恢复"), QMessageBox::Information);
        return;
    }
    // A save like any other: the text it replaces becomes a version too.
    q.edit();
    // Writes the stored value unchanged into the version's own column. Only that one field is
    // restored, not the whole article.
    q.writeRow([&] { q.setField(v->field, text); });
    // The list is rebuilt so the version this save just created is shown, and the first row is
    // selected again.
    reload();
}
