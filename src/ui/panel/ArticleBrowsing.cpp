// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArticleBrowsing.h"

#include "ArticlePanel.h"
#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "store/StoreError.h"
#include "ui/NoteTreeModel.h"
#include "ui/NoteTreeView.h"
#include "ui/UDM.h"

#include <QItemSelectionModel>

namespace C = NoteColumns;

ArticleBrowsing::ArticleBrowsing(ArticlePanel *panel, TDM &dm, NoteTreeView *folderTree,
                                 NoteTreeView *bookmarkTree, QObject *parent)
    : QObject(parent), m_panel(panel), m_dm(dm), m_folderTree(folderTree),
      m_bookmarkTree(bookmarkTree) {
    setObjectName(QStringLiteral("ArticleBrowsing"));
}

// The tree had already moved to the clicked row: it goes back to the shown
// article, or to `fallbackKey`, or shows no highlight at all, never one on
// a row the panel does not stand for.
void ArticleBrowsing::highlightShown(NoteTreeView *tree, const QString &fallbackKey) {
    NoteTreeModel *model = tree->noteModel();
    NoteTable *table = m_dm.FDQuery1.isOpen() ? m_dm.FDQuery1.table() : nullptr;
    for (const QString &key : {m_panel->shownKey(), fallbackKey}) {
        if (!table || key.isEmpty())
            continue;
        const QModelIndex index = model->indexOfNodeId(key.toLongLong());
        if (index.isValid()) {
            tree->makeCurrent(index);
            tree->scrollTo(index);
            return;
        }
    }
    tree->selectionModel()->clear();
}

void ArticleBrowsing::folderTreeClicked() {
    NoteCursor &reg = m_dm.FDMemReg;
    if (reg.recordCount() <= 0)
        return;
    const bool article = reg.fieldText(C::Type) == QStringLiteral("1");
    // Nothing changes on screen until the pending edit is settled.
    if (!m_panel->settleBeforeSwitch()) {
        highlightShown(m_folderTree, CurrentNodeId);
        return;
    }
    if (!article)
        m_panel->lockEditors(true);

    CurrentNodeId = reg.fieldText(C::NodeId);
    const QString type = reg.fieldText(C::Type);
    qint64 count = 0;
    try {
        count = reg.fieldInt(C::Read);
    } catch (const StoreError &) {
        count = 0; // a counter that is no number counts from zero
    }
    if (type == QStringLiteral("0"))
        return;

    // Everything is read before anything is shown: an article that cannot be
    // read leaves the panel as it was, never a writable editor with no
    // article behind it. A missing text shows as empty, a missing date as none.
    const ArticlePanel::Text text{reg.fieldText(C::Title), reg.fieldText(C::Info),
                                  reg.fieldText(C::DemoInfo), reg.fieldText(C::RichInfo)};
    const QDate created = reg.fieldDate(C::CreateTime);
    if (article)
        m_panel->lockEditors(false);
    m_panel->showArticle(CurrentNodeId, text);
    m_panel->showDate(created);
    m_panel->showReadCount(count);

    // A reading is no change the user asked for: a notebook open read-only
    // is not asked to store it, and says nothing.
    if (m_dm.readOnly())
        return;
    NoteQuery &q = m_dm.FDQuery1;
    if (!q.locate(C::NodeId, CurrentNodeId))
        return; // the row is gone: no other row is touched
    try {
        // Added in the file, so that a reading elsewhere counts as well.
        q.addOne(C::Read);
        m_panel->showReadCount(q.fieldInt(C::Read) - 1);
    } catch (const RowGoneError &) {
        // Deleted by another program meanwhile: there is nothing to count.
    }
}

void ArticleBrowsing::bookmarkTreeClicked() {
    NoteQuery &bm = m_dm.FDshuqian;
    if (bm.recordCount() <= 0 || !bm.currentRow())
        return;
    // Without this question the bookmark's text would replace an unsaved edit.
    // Storing may re-read the bookmark list, so the row is found again.
    const QString clicked = bm.fieldText(C::NodeId);
    if (!m_panel->settleBeforeSwitch()) {
        highlightShown(m_bookmarkTree, QString());
        return;
    }
    if (!bm.locate(C::NodeId, clicked))
        return;
    const ArticlePanel::Text text{bm.fieldText(C::Title), bm.fieldText(C::Info),
                                  bm.fieldText(C::DemoInfo), bm.fieldText(C::RichInfo)};
    m_panel->lockEditors(false);
    m_panel->showArticle(clicked, text);
}
