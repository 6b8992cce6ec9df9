// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteTreeView.h"

#include "NoteTreeModel.h"
#include "store/NoteCursor.h"
#include "store/NoteTable.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <utility>
#include <vector>

NoteTreeView::NoteTreeView(QWidget *parent) : QTreeView(parent) {
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setFrameShape(QFrame::NoFrame);
    setUniformRowHeights(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QTreeView::clicked, this, [this](const QModelIndex &) {
        if (!(m_clickModifiers & (Qt::ControlModifier | Qt::ShiftModifier)))
            emit rowClicked();
    });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (m_model)
            m_expanded.insert(m_model->nodeIdAt(index));
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (m_model)
            m_expanded.remove(m_model->nodeIdAt(index));
    });
}

void NoteTreeView::setNoteModel(NoteTreeModel *model) {
    m_model = model;
    setModel(model);
    header()->setStretchLastSection(true);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (m_syncing || !current.isValid())
                    return;
                m_syncing = true;
                m_model->cursor()->setCurrentRow(m_model->rowAt(current));
                m_syncing = false;
            });
    // The highlight is what the commands act on: a current row is always a
    // selected one. Qt moves the current row to a neighbour of a removed
    // row without selecting it, and a Ctrl+click can take the selection
    // from under it.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { keepCurrentSelected(); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_syncing && !selectionModel()->hasSelection() && currentIndex().isValid())
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { keepCurrentSelected(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { keepCurrentSelected(); });
    connect(model->cursor(), &NoteCursor::currentChanged, this, [this] { followCursor(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        restoreExpanded();
        followCursor();
        keepCurrentSelected();
        viewport()->update(); // the hint comes and goes with the rows
    });
    connect(model, &QAbstractItemModel::rowsInserted, viewport(), qOverload<>(&QWidget::update));
    connect(model, &QAbstractItemModel::rowsRemoved, viewport(), qOverload<>(&QWidget::update));
    followCursor();
}

// The cursor moved by itself (a delete, a filter): the tree shows it there.
void NoteTreeView::followCursor() {
    if (m_syncing || !m_model)
        return;
    const QModelIndex target = m_model->indexOf(m_model->cursor()->currentRow());
    if (target == currentIndex())
        return;
    m_syncing = true;
    if (target.isValid())
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);
    else
        selectionModel()->clear();
    m_syncing = false;
}

void NoteTreeView::keepCurrentSelected() {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !selectionModel() || selectionModel()->hasSelection())
        return;
    selectionModel()->select(current, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void NoteTreeView::restoreExpanded() {
    const QSet<qint64> wanted = m_expanded;
    for (qint64 id : wanted) {
        const QModelIndex index = m_model->indexOfNodeId(id);
        if (index.isValid())
            setExpanded(index, true);
    }
    m_expanded = wanted; // folders hidden for now open again when they return
}

NoteRow *NoteTreeView::selectedRow() const {
    if (!m_model || !selectionModel())
        return nullptr;
    const QModelIndex current = currentIndex();
    if (current.isValid() && selectionModel()->isRowSelected(current.row(), current.parent()))
        return m_model->rowAt(current);
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : m_model->rowAt(rows.first());
}

std::vector<NoteRow *> NoteTreeView::selectedRows() const {
    std::vector<NoteRow *> rows;
    if (!m_model || !selectionModel())
        return rows;
    const QModelIndexList indexes = selectionModel()->selectedRows();
    for (const QModelIndex &index : indexes)
        rows.push_back(m_model->rowAt(index));
    std::sort(rows.begin(), rows.end(),
              [](const NoteRow *a, const NoteRow *b) { return a->seq < b->seq; });
    return rows;
}

namespace {
// QTreeView lays out an open folder's rows by calling itself once per level,
// so a chain of open folders thousands deep (only a damaged or generated
// notebook has one) would overflow the stack. Folders this deep or deeper
// are left closed when everything is opened; no real notebook nests so far.
constexpr int MaxOpenLevels = 2000;
} // namespace

// The folders below `top` (and `top` itself) that hold rows, down to
// MaxOpenLevels; `topLevel` is the level of `top`, 0 for the invisible root.
std::vector<QModelIndex> NoteTreeView::foldersBelow(const QModelIndex &top, int topLevel,
                                                    int *deepest) const {
    std::vector<QModelIndex> folders;
    *deepest = -1;
    if (topLevel >= MaxOpenLevels)
        return folders;
    if (top.isValid()) {
        if (!m_model->hasChildren(top))
            return folders;
        folders.push_back(top);
        *deepest = topLevel;
    }
    // Iteratively: the chain that makes this necessary would overflow a
    // recursion here just as well.
    std::vector<std::pair<QModelIndex, int>> stack{{top, top.isValid() ? topLevel + 1 : 0}};
    while (!stack.empty()) {
        const auto [parent, level] = stack.back();
        stack.pop_back();
        if (level >= MaxOpenLevels)
            continue;
        for (int r = 0, n = m_model->rowCount(parent); r < n; ++r) {
            const QModelIndex child = m_model->index(r, 0, parent);
            if (m_model->hasChildren(child)) {
                folders.push_back(child);
                *deepest = std::max(*deepest, level);
                stack.push_back({child, level + 1});
            }
        }
    }
    return folders;
}

void NoteTreeView::expandEverything() {
    if (!m_model) {
        expandAll();
        return;
    }
    int deepest = -1;
    const std::vector<QModelIndex> folders = foldersBelow(QModelIndex(), 0, &deepest);
    // expandAll() is fast, but it also recurses once per level; past the
    // limit only the levels above it are opened, one level per call.
    if (deepest < MaxOpenLevels - 1)
        expandAll();
    else
        expandToDepth(MaxOpenLevels - 1);
    // Neither reports what it opened, so the open folders are noted here.
    for (const QModelIndex &folder : folders)
        m_expanded.insert(m_model->nodeIdAt(folder));
}

int NoteTreeView::levelOf(QModelIndex index) const {
    int level = -1;
    for (; index.isValid(); index = index.parent())
        ++level;
    return level;
}

void NoteTreeView::collapseEverything() {
    collapseAll();
    m_expanded.clear();
}

void NoteTreeView::keyPressEvent(QKeyEvent *event) {
    // "*" opens every folder below the current row; QTreeView would do that
    // without a limit on the depth (see expandEverything).
    if (event->key() == Qt::Key_Asterisk && m_model && currentIndex().isValid()) {
        const QModelIndex top = currentIndex().siblingAtColumn(0);
        int deepest = -1;
        // Parents before their rows: each call then lays out one level.
        for (const QModelIndex &folder : foldersBelow(top, levelOf(top), &deepest))
            expand(folder);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// The click is reported from inside the release; its keys are noted first.
void NoteTreeView::mouseReleaseEvent(QMouseEvent *event) {
    m_clickModifiers = event->modifiers();
    QTreeView::mouseReleaseEvent(event);
    m_clickModifiers = {};
}

void NoteTreeView::leaveEvent(QEvent *event) {
    QTreeView::leaveEvent(event);
    emit mouseLeft();
}

void NoteTreeView::makeCurrent(const QModelIndex &index) {
    if (!index.isValid() || !selectionModel())
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
}

bool NoteTreeView::revealRow(NoteRow *row) {
    if (!m_model || !row)
        return false;
    const QModelIndex index = m_model->indexOf(row);
    if (!index.isValid())
        return false;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        expand(p);
    makeCurrent(index);
    scrollTo(index);
    return true;
}

void NoteTreeView::setPlaceholderText(const QString &text) {
    m_placeholder = text;
    viewport()->update();
}

bool NoteTreeView::showsPlaceholder() const {
    return !hint().isEmpty();
}

QString NoteTreeView::hint() const {
    const NoteCursor *cursor = m_model ? m_model->cursor() : nullptr;
    // No notebook at all says so, rather than inviting rows it cannot take.
    if (cursor && !cursor->isOpen())
        return m_closedText;
    // An empty search result is not an empty notebook.
    if (!m_placeholder.isEmpty() && m_model && m_model->rowCount() == 0 &&
        !(cursor && (cursor->filtered() || cursor->selection())))
        return m_placeholder;
    return {};
}

void NoteTreeView::setClosedText(const QString &text) {
    m_closedText = text;
    viewport()->update();
}

void NoteTreeView::paintEvent(QPaintEvent *event) {
    QTreeView::paintEvent(event);
    const QString text = hint();
    if (text.isEmpty())
        return;
    QPainter p(viewport());
    QColor ink = palette().color(QPalette::PlaceholderText);
    p.setPen(ink);
    const int margin = fontMetrics().height();
    p.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}

// The menu key asks for the menu of the current row, or of the empty space
// when there is none, wherever the pointer happens to be; the request
// carries a point of the viewport, as a right click's does.
bool NoteTreeView::event(QEvent *event) {
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard &&
        contextMenuPolicy() == Qt::CustomContextMenu) {
        const QModelIndex current = currentIndex();
        QPoint at = current.isValid() ? visualRect(current).center()
                                      : QPoint(viewport()->width() / 2, viewport()->height() - 2);
        if (current.isValid() && !viewport()->rect().contains(at)) {
            scrollTo(current);
            at = visualRect(current).center();
        }
        emit customContextMenuRequested(at);
        event->accept();
        return true;
    }
    return QTreeView::event(event);
}
