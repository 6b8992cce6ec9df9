// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArticlePath.h"

#include "store/NoteColumns.h"
#include "store/NoteQuery.h"
#include "store/NoteTable.h"
#include "ui/panel/ArticlePanel.h"

#include <QPainter>
#include <QSet>
#include <QStatusBar>
#include <QTimer>

namespace C = NoteColumns;

// The query is held by reference and must outlive the label.
ArticlePath::ArticlePath(ArticlePanel *panel, NoteQuery &notes, QWidget *parent)
    : QLabel(parent), m_panel(panel), m_notes(notes) {
    setObjectName(QStringLiteral("ArticlePath"));
    setTextFormat(Qt::PlainText);
    setForegroundRole(QPalette::PlaceholderText);
    // The panel and the table change inside handlers; the path follows once
    // they are done.
    auto soon = [this] { refreshSoon(); };
    connect(panel, &ArticlePanel::shownChanged, this, soon);
    connect(&notes, &NoteCursor::rowChanged, this, soon);
    connect(&notes, &NoteCursor::rowAboutToBeRemoved, this, soon);
    connect(&notes, &NoteCursor::resetDone, this, soon);
    refresh();
}

// A reset followed by a row change in the same handler gives one refresh: m_pending stays set
// until the queued call runs.
void ArticlePath::refreshSoon() {
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        refresh();
    });
}

void ArticlePath::refresh() {
    // With the query closed or no article shown, the path is empty.
    NoteTable *table = m_notes.isOpen() ? m_notes.table() : nullptr;
    const QString shown = m_panel->shownKey();
    setText(table && !shown.isEmpty() ? pathOf(*table, shown.toLongLong()) : QString());
    setToolTip(text());
}

// Eight average characters wide, so a layout can shrink the label far below its text.
QSize ArticlePath::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 8, QLabel::minimumSizeHint().height()};
}

// The label is painted here rather than by QLabel so that the path is cut at the start: "A › B ›
// C" narrowed keeps "…B › C".
void ArticlePath::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QRect room = contentsRect();
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(room, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideLeft, room.width()));
}

QString ArticlePath::pathOf(const NoteTable &table, qint64 key) {
    const int title = table.columnIndex(C::Title);
    const int parent = table.columnIndex(C::ParentId);
    QStringList parts;
    QSet<qint64> seen; // a ring of parents in a damaged file ends the walk
    // Each step prepends a title and follows the parent key. The walk ends at a missing row, a
    // repeated key or parent 0, so article 7 in top-level folder 3 gives "title of 3 › title of
    // 7".
    for (const NoteRow *row = table.findByKey(key); row && !seen.contains(key);
         row = table.findByKey(key)) {
        seen.insert(key);
        parts.prepend(NoteCursor::textOf(table.value(row, title)));
        key = table.value(row, parent).toLongLong();
        if (key == 0)
            break;
    }
    return parts.join(QStringLiteral(" › "));
}
