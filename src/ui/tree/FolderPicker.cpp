// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderPicker.h"

#include "ui/FolderListModel.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTimer>

namespace {

// The folders whose title or path holds the typed text.
class NarrowedFolders : public QSortFilterProxyModel {
public:
    NarrowedFolders(FolderListModel *folders, QObject *parent)
        : QSortFilterProxyModel(parent), m_folders(folders) {
        setSourceModel(folders);
    }

    void setNeedle(const QString &needle) {
        if (needle == m_needle)
            return;
        m_needle = needle;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &) const override {
        if (m_needle.isEmpty())
            return true;
        return m_folders->titleAt(row).contains(m_needle, Qt::CaseInsensitive) ||
               m_folders->pathAt(row).contains(m_needle, Qt::CaseInsensitive);
    }

private:
    FolderListModel *m_folders;
    QString m_needle;
};

// Paints an entry as the list's own delegate does and, to the right of the
// title, the folder's path in a quieter colour. Everything else is left to
// the list's own delegate, so the list keeps its look.
class PathBesideTitle : public QAbstractItemDelegate {
public:
    // `everyEntry`: every folder below the top level shows its path; else
    // only those whose title another folder bears.
    PathBesideTitle(QAbstractItemDelegate *base, bool everyEntry, QObject *parent)
        : QAbstractItemDelegate(parent), m_base(base), m_everyEntry(everyEntry) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        if (!m_base)
            return;
        m_base->paint(painter, option, index);
        const QString path = pathFor(index);
        if (path.isEmpty())
            return;
        const QFontMetrics fm(option.font);
        const int pad = 2 * fm.averageCharWidth();
        const int titleEnd =
            option.rect.left() + pad + fm.horizontalAdvance(index.data(Qt::DisplayRole).toString());
        QRect room = option.rect.adjusted(0, 0, -pad, 0);
        room.setLeft(titleEnd + pad);
        if (room.width() < 4 * fm.averageCharWidth())
            return; // a long title keeps the whole width; the tooltip still tells
        painter->save();
        painter->setFont(option.font);
        QColor colour = option.palette.color(option.state.testFlag(QStyle::State_Selected)
                                                 ? QPalette::HighlightedText
                                                 : QPalette::PlaceholderText);
        if (option.state.testFlag(QStyle::State_Selected))
            colour.setAlpha(170);
        painter->setPen(colour);
        painter->drawText(room, Qt::AlignRight | Qt::AlignVCenter,
                          fm.elidedText(path, Qt::ElideLeft, room.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        if (!m_base)
            return {};
        QSize size = m_base->sizeHint(option, index);
        const QString path = pathFor(index);
        if (!path.isEmpty()) {
            const QFontMetrics fm(option.font);
            size.rwidth() += 4 * fm.averageCharWidth() + fm.horizontalAdvance(path);
        }
        return size;
    }

private:
    QString pathFor(const QModelIndex &index) const {
        if (!m_everyEntry && !index.data(FolderListModel::TitleRepeatsRole).toBool())
            return {};
        const QString path = index.data(FolderListModel::PathRole).toString();
        // A folder at the top level is its title alone: nothing to add.
        return path == index.data(Qt::DisplayRole).toString() ? QString() : path;
    }

    QPointer<QAbstractItemDelegate> m_base;
    bool m_everyEntry;
};

} // namespace

FolderPicker::FolderPicker(QComboBox *combo, FolderListModel *folders)
    : QObject(combo), m_combo(combo), m_folders(folders) {
    setObjectName(QStringLiteral("FolderPicker"));
    m_narrowed = new NarrowedFolders(folders, this);

    combo->setEditable(true);
    // The list is fixed: typing never adds an entry.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Set on the view itself: the list's own delegate must stay alive
    // beneath the new one.
    QAbstractItemView *list = combo->view();
    list->setItemDelegate(new PathBesideTitle(list->itemDelegate(), false, list));

    // The completer works on the narrowed list; the combo box itself would
    // choose by text, that is the first folder of a title, so it is not told
    // of the completer and the choice is made here, by row.
    m_completer = new QCompleter(m_narrowed, this);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setMaxVisibleItems(combo->maxVisibleItems());
    QAbstractItemView *popup = m_completer->popup();
    popup->setObjectName(QStringLiteral("FolderPickerPopup"));
    popup->setItemDelegate(new PathBesideTitle(popup->itemDelegate(), true, popup));
    QLineEdit *edit = combo->lineEdit();
    edit->setCompleter(m_completer);

    connect(edit, &QLineEdit::textEdited, this, &FolderPicker::narrow);
    connect(m_completer, qOverload<const QModelIndex &>(&QCompleter::activated), this,
            &FolderPicker::choose);
    // Return in the narrowed list finishes the editing before the completer
    // makes its choice: what the box shows is looked at once both are done.
    connect(edit, &QLineEdit::editingFinished, this,
            [this] { QTimer::singleShot(0, this, &FolderPicker::showChoice); });
}

void FolderPicker::narrow(const QString &text) {
    static_cast<NarrowedFolders *>(m_narrowed)->setNeedle(text);
}

void FolderPicker::choose(const QModelIndex &completionIndex) {
    const auto *completion = qobject_cast<QAbstractProxyModel *>(m_completer->completionModel());
    if (!m_combo || !completion)
        return;
    const QModelIndex entry = m_narrowed->mapToSource(completion->mapToSource(completionIndex));
    if (entry.isValid())
        m_combo->setCurrentIndex(entry.row());
}

// Text that names no listed folder is not kept: the box shows the chosen
// folder again, or nothing.
void FolderPicker::showChoice() {
    if (!m_combo || !m_combo->lineEdit())
        return;
    const int current = m_combo->currentIndex();
    const QString shown = current >= 0 ? m_combo->itemText(current) : QString();
    if (m_combo->lineEdit()->text() != shown)
        m_combo->lineEdit()->setText(shown);
}
