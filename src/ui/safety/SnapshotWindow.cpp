// SPDX-License-Identifier: GPL-3.0-or-later
#include "SnapshotWindow.h"

#include "NotebookHost.h"
#include "SnapshotKeeper.h"
#include "SnapshotRestore.h"
#include "ui/MsgBox.h"
#include "ui/ScreenFit.h"
#include "ui/UDM.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>

namespace {
// The order matches the header labels set in the constructor. TimeColumn also carries each row's
// index into m_entries.
enum Column { TimeColumn, SizeColumn, FoldersColumn, ArticlesColumn, NoteColumn };

QString timeText(const QDateTime &t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// reload() passes -1 for a damaged snapshot, so its counts show as a dash rather than a number.
QString countText(qint64 n) {
    return n < 0 ? QStringLiteral("—") : QString::number(n);
}

// A damaged entry gets only the warning. Otherwise up to two notes are joined with "；", and a
// plain snapshot gets an empty note.
QString noteText(const Snapshots::Entry &e) {
    if (e.damaged)
        return QStringLiteral("已损坏，不能恢复");
    QStringList notes;
    if (e.facts.beforeRestore)
        notes << QStringLiteral("恢复前的笔记本");
    if (e.restoredFrom)
        notes << QStringLiteral("恢复过，一直保留");
    return notes.join(QStringLiteral("；"));
}

} // namespace

// Parented to the host's window under a fixed object name, so open() finds and reuses this one
// window instead of making another.
SnapshotWindow::SnapshotWindow(NotebookHost *host) : QDialog(host->hostWindow()), m_host(host) {
    setObjectName(QStringLiteral("SnapshotWindow"));
    setWindowTitle(QStringLiteral("恢复备份"));
    resize(640, 400);
    auto *layout = new QVBoxLayout(this);
    m_place = new QLabel(this);
    m_place->setObjectName(QStringLiteral("SnapshotPlace"));
    m_place->setWordWrap(true);
    // Selectable, so the snapshot folder's path can be copied out.
    m_place->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_place);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("SnapshotList"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHeaderLabels({QStringLiteral("时间"), QStringLiteral("大小"), QStringLiteral("目录"),
                             QStringLiteral("文章"), QStringLiteral("说明")});
    // Sized from their texts at every reload (fitColumns), then the user's to drag.
    m_list->header()->setSectionResizeMode(QHeaderView::Interactive);
    // The note column takes whatever width the others leave.
    m_list->header()->setStretchLastSection(true);
    layout->addWidget(m_list, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_restore = new QPushButton(QStringLiteral("恢复所选备份"), this);
    m_restore->setObjectName(QStringLiteral("RestoreButton"));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    buttons->addWidget(m_restore);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &SnapshotWindow::selectionChanged);
    // A double-click goes through the same confirmation as the button.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &SnapshotWindow::restoreSelected);
    connect(m_restore, &QPushButton::clicked, this, &SnapshotWindow::restoreSelected);
    // Closing only hides the dialog; open() shows the same one again later.
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    reload();
}

// An existing window is reloaded first, so snapshots taken since it was last shown appear in it.
SnapshotWindow *SnapshotWindow::open(NotebookHost *host) {
    auto *w = host->hostWindow()->findChild<SnapshotWindow *>(QStringLiteral("SnapshotWindow"),
                                                              Qt::FindDirectChildrenOnly);
    if (!w)
        w = new SnapshotWindow(host);
    else
        w->reload();
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

void SnapshotWindow::reload() {
    SnapshotKeeper *keeper = SnapshotKeeper::of(m_host->hostWindow());
    const std::unique_ptr<Snapshots> snapshots = keeper ? keeper->snapshots() : nullptr;
    m_entries = snapshots ? snapshots->list() : QList<Snapshots::Entry>();
    m_place->setText(snapshots ? QStringLiteral("关闭程序前有改动时，以及改动期间每小时，笔记本会"
                                                "自动备份到 %1")
                                     .arg(QDir::toNativeSeparators(snapshots->folder()))
                               : QStringLiteral("笔记本没有打开，没有备份可以恢复。"));
    // Clearing drops every item together with its index into the old list before m_entries' rows
    // are added again.
    m_list->clear();
    const QLocale locale;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Snapshots::Entry &e = m_entries[i];
        auto *item = new QTreeWidgetItem(m_list);
        item->setText(TimeColumn, timeText(e.taken));
        item->setText(SizeColumn, locale.formattedDataSize(e.size));
        item->setText(FoldersColumn, countText(e.damaged ? -1 : e.facts.folders));
        item->setText(ArticlesColumn, countText(e.damaged ? -1 : e.facts.articles));
        item->setText(NoteColumn, noteText(e));
        // The index is stored on the item, so selected() finds the entry whatever order the rows
        // end up in.
        item->setData(TimeColumn, Qt::UserRole, int(i));
        for (int c : {SizeColumn, FoldersColumn, ArticlesColumn})
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        if (e.damaged)
            item->setForeground(NoteColumn, QColor(Qt::red));
    }
    fitColumns();
    // After the rebuild nothing is selected, so this disables the restore button.
    selectionChanged();
}

void SnapshotWindow::fitColumns() {
    // Each column as wide as its widest text, header included, with a gap
    // that keeps the columns apart; the window widens to show them all, up
    // to most of the screen.
    const int gap = 2 * m_list->fontMetrics().horizontalAdvance(QStringLiteral("MM"));
    int total = 0;
    for (int c = 0; c < m_list->columnCount(); ++c) {
        m_list->resizeColumnToContents(c);
        const int width = m_list->columnWidth(c) + gap;
        m_list->setColumnWidth(c, width);
        total += width;
    }
    // Measured from the parts, not from the list's present width, which is
    // not laid out before the window is first shown.
    const QMargins margins = layout()->contentsMargins();
    const int chrome = margins.left() + margins.right() + 2 * m_list->frameWidth() +
                       m_list->verticalScrollBar()->sizeHint().width();
    const QScreen *screen = ScreenFit::mainScreen();
    // With no screen known, room equals the full need and nothing caps the width.
    const int room = screen ? screen->availableGeometry().width() * 9 / 10 : total + chrome;
    const int wanted = std::min(total + chrome, room);
    // The window only ever widens here. A width the user chose, or one already larger, is kept.
    if (wanted > width())
        resize(wanted, height());
}

const Snapshots::Entry *SnapshotWindow::selected() const {
    const QList<QTreeWidgetItem *> items = m_list->selectedItems();
    if (items.isEmpty())
        return nullptr;
    const int i = items.first()->data(TimeColumn, Qt::UserRole).toInt();
    // An index outside m_entries gives null rather than an entry.
    return i >= 0 && i < m_entries.size() ? &m_entries[i] : nullptr;
}

void SnapshotWindow::selectionChanged() {
    const Snapshots::Entry *e = selected();
    // Restore is offered only for a sound snapshot while the notebook can be written.
    m_restore->setEnabled(e && !e->damaged && DM && !DM->readOnly());
}

void SnapshotWindow::restoreSelected() {
    const Snapshots::Entry *chosen = selected();
    SnapshotKeeper *keeper = SnapshotKeeper::of(m_host->hostWindow());
    if (!chosen || chosen->damaged || !keeper)
        return;
    // Copied, because the question's and the restore's event loops may let open() reload
    // m_entries, which would leave `chosen` pointing at a replaced list.
    const Snapshots::Entry entry = *chosen;
    if (!MsgBox::askYesNo(this,
                          QStringLiteral("用 %1 的备份替换当前的笔记本吗？\n\n替换之前会先把当前的"
                                         "笔记本备份一份，需要时可以再恢复回来。")
                              .arg(timeText(entry.taken)),
                          QMessageBox::Question))
        return;
    // The edited article's text goes into the notebook, and so into the
    // snapshot taken before the restore, or is dropped as the user says.
    if (!m_host->settleBeforeReplacing())
        return;

    SnapshotRestore::restore(m_host, this, entry);
    // Shows the before-restore snapshot that was just added and the notebook's new state.
    reload();
}
