// SPDX-License-Identifier: GPL-3.0-or-later
#include "UFrmain.h"

#include "CaptionedGroup.h"
#include "CodeEditor.h"
#include "ContentSearchMode.h"
#include "EditorToolStrip.h"
#include "MsgBox.h"
#include "NoteTransferCommands.h"
#include "NoteTreeModel.h"
#include "NoteTreeView.h"
#include "QuillboxApplication.h"
#include "ScreenFit.h"
#include "TabLook.h"
#include "UAdd.h"
#include "UAddF.h"
#include "UiFonts.h"
#include "access/AccessCommands.h"
#include "safety/SaveConflictQuestion.h"
#include "safety/SnapshotKeeper.h"
#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "store/RowFilter.h"
#include "store/StoreError.h"
#include "store/search/SearchKeyword.h"
#include "ui/UDM.h"
#include "ui/panel/ArticleBrowsing.h"
#include "ui/safety/SafetyCommands.h"
#include "ui/tree/ArticlePath.h"
#include "ui/tree/TreeKeys.h"
#include "ui/tree/TreeMoveCommands.h"
#include "ui/tree/WindowMemory.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

TFrmain *Frmain = nullptr;

namespace C = NoteColumns;

namespace {
const QString Notice = QStringLiteral("提示");

template <typename T> T *named(T *object, const QString &name) {
    object->setObjectName(name);
    return object;
}

} // namespace

TFrmain::TFrmain(QWidget *parent) : QMainWindow(parent) {
    UiFonts::installSubstitutes();
    setupUi(this);
    // Placed where it was designed.
    move(342, 165);
    scGPLabel1->adjustSize();
    cxSplitter1->setSizes({320, 516});

    ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    ActionList2 = new QObject(this);
    ActionList2->setObjectName(QStringLiteral("ActionList2"));
    wireActions();
    wireNavigation();
    wireArticlePanel();
    // The status bar's items sit in the form under the bar; here they join it.
    dxBarManager1->addWidget(dxBarManager1Bar1, 1);
    buildMenus();
    m_safety = new SafetyCommands(cxDBTreeList1, m_panel, PopupMenu1, m_spaceMenu, this);
    m_moves = new TreeMoveCommands(cxDBTreeList1, m_safety->undo());
    new TreeKeys(cxDBTreeList1, Del, m_panel, this);
    wireContentSearch();
    connect(m_panel, &ArticlePanel::exampleShown, m_contentSearch,
            &ContentSearchMode::articleShown);
    SnapshotKeeper::install(this, {PopupMenu1, m_spaceMenu});
}

TFrmain::~TFrmain() {
    // Article dialogs are windows of their own; they go with the main window.
    TAddF::closeAllFor(this);
    CurrentNodeId.clear();
    EditedNodeId.clear();
}

// ---------------------------------------------------------------- wiring

void TFrmain::wireActions() {
    const std::pair<QAction *, void (TFrmain::*)()> lists[2][8] = {
        {{Addd, &TFrmain::AdddExecute},
         {Addw, &TFrmain::AddwExecute},
         {Del, &TFrmain::DelExecute},
         {Rname, &TFrmain::RnameExecute},
         {FullEx, &TFrmain::FullExExecute},
         {FullClose, &TFrmain::FullCloseExecute},
         {ShuQian, &TFrmain::ShuQianExecute},
         {ShuQianDel, &TFrmain::ShuQianDelExecute}},
        {{CutToClipboard, &TFrmain::CutToClipboardExecute},
         {CopyToClipboard, &TFrmain::CopyToClipboardExecute},
         {PasteFromClipboard, &TFrmain::PasteFromClipboardExecute},
         {Search, &TFrmain::SearchExecute},
         {Copytip, &TFrmain::CopytipExecute},
         {Synmemo2Save, &TFrmain::Synmemo2SaveExecute},
         {Synmemo1Save, &TFrmain::Synmemo1SaveExecute},
         {DelTip, &TFrmain::DelTipExecute}}};
    QObject *owners[2] = {ActionList1, ActionList2};
    for (int list = 0; list < 2; ++list) {
        for (const auto &[action, handler] : lists[list]) {
            action->setParent(owners[list]);
            // Added to the window so their shortcuts act wherever the focus is in it.
            addAction(action);
            connectGuarded(action, &QAction::triggered, this, handler);
        }
    }
}

void TFrmain::wireNavigation() {
    for (NoteTreeView *tree : {cxDBTreeList1, cxDBTreeList2}) {
        NoteCursor *cursor = tree == cxDBTreeList1 ? DM->DSReg.DataSet : DM->DSshuqian.DataSet;
        tree->setNoteModel(new NoteTreeModel(cursor, &DM->img16, tree));
        connectGuarded(tree, &NoteTreeView::mouseLeft, this, &TFrmain::cxDBTreeList1MouseLeave);
    }
    cxDBTreeList1->setPlaceholderText(QStringLiteral("右键单击此处新建目录或文章"));
    cxDBTreeList1->setClosedText(QStringLiteral("笔记本没有打开"));
    TabLook::applyRounded(scGPPageControl2);
    m_folderModel = cxDBTreeList1->noteModel();
    m_bookmarkModel = cxDBTreeList2->noteModel();

    connectGuarded(scGPPageControl2, &QTabWidget::currentChanged, this,
                   &TFrmain::scGPPageControl2ChangePage);
    connectGuarded(cxDBTreeList1, &NoteTreeView::rowClicked, this, &TFrmain::cxDBTreeList1Click);
    connectGuarded(cxDBTreeList2, &NoteTreeView::rowClicked, this, &TFrmain::cxDBTreeList2Click);
}

void TFrmain::wireArticlePanel() {
    TabLook::applyRounded(scGPPageControl1);
    // The clear button stays visible and usable, as the search box's right-hand button.
    QAction *clear = scGPEdit1->addAction(style()->standardIcon(QStyle::SP_LineEditClearButton),
                                          QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("scGPEdit1RightButton"));
    connectGuarded(clear, &QAction::triggered, this, &TFrmain::scGPEdit1RightButtonClick);
    connectGuarded(scGPEdit1, &QLineEdit::textChanged, this, &TFrmain::scGPEdit1Change);

    const QString hints[5] = {QStringLiteral("剪切"), QStringLiteral("复制"),
                              QStringLiteral("粘贴"), QStringLiteral("保存"),
                              QStringLiteral("删除空行")};
    auto strip = [&](EditorToolStrip *panel, const QString &spacer, const QString &holder,
                     const QString &bar, int firstNumber, QAction *save) {
        panel->setActions({CutToClipboard, CopyToClipboard, PasteFromClipboard, save, DelTip}, bar,
                          firstNumber);
        panel->spacer()->setObjectName(spacer);
        panel->holder()->setObjectName(holder);
        for (int i = 0; i < 5; ++i) {
            QToolButton *b = panel->button(i);
            b->setFixedSize(23, 22);
            // Hints are off in this window: the buttons show no tooltips.
            b->setToolTip(QString());
            b->setProperty("hint", hints[i]);
        }
    };
    strip(Panel1, QStringLiteral("Panel2"), QStringLiteral("Panel3"), QStringLiteral("ToolBar1"), 1,
          Synmemo1Save);
    strip(Panel4, QStringLiteral("Panel5"), QStringLiteral("Panel6"), QStringLiteral("ToolBar2"), 6,
          Synmemo2Save);
    Panel2 = Panel1->spacer();
    Panel3 = Panel1->holder();
    ToolBar1 = Panel1->toolBar();
    Panel5 = Panel4->spacer();
    Panel6 = Panel4->holder();
    ToolBar2 = Panel4->toolBar();
    QToolButton **buttons[10] = {&ToolButton1, &ToolButton2, &ToolButton3, &ToolButton4,
                                 &ToolButton5, &ToolButton6, &ToolButton7, &ToolButton8,
                                 &ToolButton9, &ToolButton10};
    for (int i = 0; i < 5; ++i) {
        *buttons[i] = Panel1->button(i);
        *buttons[5 + i] = Panel4->button(i);
    }

    // Under the title box: where the article lives, and a word when a field
    // can only be looked at.
    auto *note = new QLabel(dxLayoutControl1);
    note->setObjectName(QStringLiteral("ArticleNote"));
    m_panel = new ArticlePanel({this, cxTextEdit1, SynMemo1, SynMemo2, RichEdit1, scGPPageControl1,
                                scGPPageControlPage2, scGPPageControlPage3, scGPPageControlPage1,
                                ToolButton4, ToolButton9, dxLayoutLabeledItem1,
                                dxLayoutLabeledItem2, note},
                               DM->FDQuery1, this);
    dxLayoutControl1Layout->insertWidget(1,
                                         new ArticlePath(m_panel, DM->FDQuery1, dxLayoutControl1));
    dxLayoutControl1Layout->insertWidget(2, note);
    m_browsing = new ArticleBrowsing(m_panel, *DM, cxDBTreeList1, cxDBTreeList2, this);
    connectGuarded(SynMemo1, &CodeEditor::userEdited, this, &TFrmain::SynMemo1Change);
    connectGuarded(SynMemo2, &CodeEditor::userEdited, this, &TFrmain::SynMemo2Change);
}

void TFrmain::buildMenus() {
    // A menu item shows its action's caption and picture and runs it; N5
    // carries a caption of its own.
    auto item = [this](QMenu *menu, const QString &name, QAction *action,
                       const QString &caption = {}) {
        auto *i = new QAction(action->icon(), caption.isEmpty() ? action->text() : caption, menu);
        i->setObjectName(name);
        i->setIconVisibleInMenu(true);
        connect(i, &QAction::triggered, action, &QAction::trigger);
        menu->addAction(i);
        return i;
    };
    auto separator = [](QMenu *menu, const QString &name) {
        QAction *s = menu->addSeparator();
        s->setObjectName(name);
        return s;
    };
    PopupMenu1 = named(new QMenu(this), QStringLiteral("PopupMenu1"));
    PopupMenu1->setSeparatorsCollapsible(true);
    N1 = item(PopupMenu1, QStringLiteral("N1"), Addd);
    N2 = item(PopupMenu1, QStringLiteral("N2"), Addw);
    N3 = separator(PopupMenu1, QStringLiteral("N3"));
    N6 = item(PopupMenu1, QStringLiteral("N6"), FullEx);
    N7 = item(PopupMenu1, QStringLiteral("N7"), FullClose);
    N8 = separator(PopupMenu1, QStringLiteral("N8"));
    N4 = item(PopupMenu1, QStringLiteral("N4"), Del);
    N5 = item(PopupMenu1, QStringLiteral("N5"), Rname, QStringLiteral("编 辑(&R)"));
    N10 = separator(PopupMenu1, QStringLiteral("N10"));
    N9 = item(PopupMenu1, QStringLiteral("N9"), ShuQian);
    NoteTransferCommands::addRowItems(PopupMenu1, cxDBTreeList1);
    AccessCommands::addRowItem(PopupMenu1, cxDBTreeList1);
    PopupMenu2 = named(new QMenu(this), QStringLiteral("PopupMenu2"));
    MenuItem7 = item(PopupMenu2, QStringLiteral("MenuItem7"), ShuQianDel);

    buildSpaceMenu();
    for (NoteTreeView *tree : {cxDBTreeList1, cxDBTreeList2})
        connect(tree, &QWidget::customContextMenuRequested, this,
                [this, tree](const QPoint &pos) { treeMenuRequested(tree, pos); });
}

void TFrmain::buildSpaceMenu() {
    m_spaceMenu = named(new QMenu(this), QStringLiteral("SpaceMenu"));
    m_newTopFolder = m_spaceMenu->addAction(Addd->icon(), Addd->text());
    m_newTopFolder->setObjectName(QStringLiteral("SpaceNewFolder"));
    m_newTopArticle = m_spaceMenu->addAction(Addw->icon(), Addw->text());
    m_newTopArticle->setObjectName(QStringLiteral("SpaceNewArticle"));
    for (QAction *a : {m_newTopFolder, m_newTopArticle})
        a->setIconVisibleInMenu(true);
    connect(m_newTopFolder, &QAction::triggered, this,
            [this] { guarded([this] { newTopLevelFolder(); }); });
    connect(m_newTopArticle, &QAction::triggered, this,
            [this] { guarded([this] { newTopLevelArticle(); }); });
    NoteTransferCommands::addNotebookItems(m_spaceMenu, cxDBTreeList1);
    AccessCommands::addNotebookItem(m_spaceMenu, cxDBTreeList1);
    // Without a notebook only what can bring one back is offered.
    connect(m_spaceMenu, &QMenu::aboutToShow, this, [this] {
        const bool open = DM && DM->FDQuery1.isOpen();
        for (QAction *a : m_spaceMenu->actions())
            if (!a->isSeparator() && a->objectName() != QStringLiteral("ShowSnapshots"))
                a->setEnabled(open);
    });
}

// A right click on a row first makes it the tree's current row, as a click
// does but without showing or counting it, so the menu is the one for that
// row; the folder tree's empty space has a menu of its own.
void TFrmain::treeMenuRequested(NoteTreeView *tree, const QPoint &pos) {
    const QPoint at = tree->viewport()->mapToGlobal(pos);
    const QModelIndex index = tree->indexAt(pos);
    if (tree == cxDBTreeList1 && !index.isValid()) {
        m_spaceMenu->popup(at);
        return;
    }
    if (index.isValid())
        tree->makeCurrent(index);
    if (tree == cxDBTreeList1) {
        // The row's commands, bookmarking included, act on the row the
        // menu was opened for.
        if (index.isValid() && DM->FDMemReg.recordCount() > 0)
            CurrentNodeId = DM->FDMemReg.fieldText(C::NodeId);
        guarded([this] { cxDBTreeList1MouseLeave(); });
        PopupMenu1->popup(at);
    } else {
        PopupMenu2->popup(at);
    }
}

void TFrmain::wireContentSearch() {
    m_contentSearch = new ContentSearchMode(
        m_panel->parts(), scGPEdit1, [this] { scGPEdit1Change(); }, this);
    // The switch at the search box's left end.
    if (auto *row = qobject_cast<QBoxLayout *>(dxLayoutGroup2->layout()))
        row->insertWidget(0, m_contentSearch->button());
    // The count in the status bar's own row, before the gap that pushes the
    // contact to the right end, so it is never cut off.
    QLabel *status = m_contentSearch->statusLabel();
    if (auto *row = qobject_cast<QBoxLayout *>(dxBarManager1Bar1->layout())) {
        int at = row->count();
        for (int i = 0; i < row->count(); ++i) {
            if (row->itemAt(i)->spacerItem()) {
                at = i;
                break;
            }
        }
        row->insertWidget(at, status);
    } else {
        dxBarManager1->addPermanentWidget(status);
    }
}

// ---------------------------------------------------------------- browsing

void TFrmain::showEvent(QShowEvent *event) {
    if (!m_shown) {
        WindowMemory::restore(this, cxSplitter1); // where the user left it with this notebook
        ScreenFit::fit(this);                     // the designed place, unless it leaves the screen
    }
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        guarded([this] { FormShow(); });
        // The arrow keys move in the folder tree from the start.
        cxDBTreeList1->setFocus(Qt::OtherFocusReason);
    }
}

QString TFrmain::shortDate(const QDate &date, const QLocale &locale) {
    return ArticlePanel::shortDate(date, locale);
}

QString TFrmain::shortDate(const QDate &date) {
    return ArticlePanel::shortDate(date, QLocale::system());
}

void TFrmain::FormShow() {
    scGPPageControl1->setTabVisible(1, false);
    scGPPageControl1->setCurrentWidget(scGPPageControlPage2);
    SynMemo1->setLocked(true);
    m_panel->resetSaveButtons();
}

void TFrmain::scGPPageControl2ChangePage() {
    QWidget *page = scGPPageControl2->currentWidget();
    // The strips themselves stay, so the editors do not move.
    if (page == scGPPageControlPage5) {
        Panel3->hide();
        Panel6->hide();
    } else if (page == scGPPageControlPage4) {
        Panel3->show();
        Panel6->show();
    }
}

QString TFrmain::shownNodeId() const {
    return m_panel->shownKey();
}

bool TFrmain::editPending() const {
    return m_panel->editPending();
}

bool TFrmain::settleBeforeReplacing() {
    return m_panel->settleBeforeReplacing();
}

// A snapshot was restored over the notebook: both trees read it again.
void TFrmain::notebookReplaced() {
    m_panel->clear();
    CurrentNodeId.clear();
    scGPEdit1->clear();
    DM->reopen();
}

void TFrmain::cxDBTreeList1Click() {
    m_browsing->folderTreeClicked();
}

void TFrmain::cxDBTreeList2Click() {
    m_browsing->bookmarkTreeClicked();
}

void TFrmain::cxDBTreeList1MouseLeave() {
    NoteCursor &reg = DM->FDMemReg;
    if (reg.recordCount() <= 0)
        return;
    const bool article = reg.fieldText(C::Type) == QStringLiteral("1");
    N1->setVisible(!article);
    N2->setVisible(!article);
    N3->setVisible(!article);
    N9->setVisible(article);
}

// ---------------------------------------------------------------- editing

void TFrmain::SynMemo1Change() {
    m_panel->codeChanged();
}

void TFrmain::SynMemo2Change() {
    m_panel->exampleChanged();
}

void TFrmain::Synmemo1SaveExecute() {
    m_panel->saveCode();
}

void TFrmain::Synmemo2SaveExecute() {
    m_panel->saveExample();
}

void TFrmain::DelTipExecute() {
    m_panel->deleteBlankLines(m_panel->activeEditor());
}

void TFrmain::CopytipExecute() {
    SynMemo1->selectWhole();
    if (SynMemo1->hasSelectedText())
        SynMemo1->copy();
    DM->Tip.show(Notice, QStringLiteral("代码已复制到剪贴板"), -1);
}

void TFrmain::CutToClipboardExecute() {
    EditorCommands::cut(m_panel->activeEditor());
}

void TFrmain::CopyToClipboardExecute() {
    EditorCommands::copy(m_panel->activeEditor());
}

void TFrmain::PasteFromClipboardExecute() {
    EditorCommands::paste(m_panel->activeEditor());
}

// Nothing typed goes without a question: a pending edit here and the input
// of every open article dialog are stored or dropped as the user says, and
// Cancel, or a store that fails, keeps the window open with the text in place.
void TFrmain::closeEvent(QCloseEvent *event) {
    if (!m_closing && !(m_panel->settleBeforeClose() && TAddF::settleAllFor(this))) {
        event->ignore();
        return;
    }
    m_closing = true;
    QuillboxApplication::windowClosing();
    TAddF::closeAllFor(this);
    WindowMemory::save(this, cxSplitter1);
    SnapshotKeeper::sessionEnds(this);
    event->accept();
}

// ---------------------------------------------------------------- tree commands

void TFrmain::AdddExecute() {
    NoteCursor &reg = DM->FDMemReg;
    auto *dlg = new TAdd(this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->nid = reg.recordCount() > 0 ? reg.fieldText(C::NodeId) : QStringLiteral("0");
    dlg->Tag = 0;
    showNewFolder(dlg);
}

void TFrmain::AddwExecute() {
    NoteCursor &reg = DM->FDMemReg;
    auto *dlg = new TAddF(this);
    if (reg.recordCount() > 0) {
        dlg->id = reg.fieldText(C::Title);
        // The picker is preset by key: titles need not be unique.
        dlg->parentNid = reg.fieldText(C::NodeId);
    }
    dlg->Tag = 0;
    showNewArticle(dlg);
}

// A new row is selected and scrolled into view, its folders opened, so the
// user sees where it went.
void TFrmain::showNewFolder(TAdd *dialog) {
    if (dialog->exec() == QDialog::Accepted) {
        cxDBTreeList1->revealRow(DM->FDQuery1.currentRow());
        m_safety->created(DM->FDQuery1.currentRow());
    }
}

void TFrmain::showNewArticle(TAddF *dialog) {
    connect(dialog, &TAddF::rowAdded, this, [this](NoteRow *row) {
        m_safety->created(row);
        // Highlighted and shown, as a click on it would.
        if (cxDBTreeList1->revealRow(row))
            cxDBTreeList1Click();
    });
    dialog->show();
}

void TFrmain::newTopLevelFolder() {
    auto *dlg = new TAdd(this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->nid = QStringLiteral("0");
    dlg->CheckBox1->setChecked(true);
    dlg->Tag = 0;
    showNewFolder(dlg);
}

void TFrmain::newTopLevelArticle() {
    auto *dlg = new TAddF(this);
    dlg->CheckBox1->setChecked(true);
    dlg->Tag = 0;
    showNewArticle(dlg);
}

void TFrmain::RnameExecute() {
    NoteCursor &reg = DM->FDMemReg;
    if (reg.recordCount() <= 0)
        return;
    if (reg.fieldText(C::Type) != QStringLiteral("1")) {
        auto *dlg = new TAdd(this);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->cxTextEdit1->setText(reg.fieldText(C::Title));
        dlg->nid = reg.fieldText(C::NodeId);
        dlg->CheckBox1->setEnabled(false);
        dlg->Tag = 1;
        dlg->exec();
        return;
    }
    auto *dlg = new TAddF(this);
    dlg->cxTextEdit1->setText(reg.fieldText(C::Title));
    dlg->RichEdit1->setPlainText(reg.fieldText(C::RichInfo));
    dlg->SynMemo1->setWholeText(reg.fieldText(C::Info));
    dlg->SynMemo2->setWholeText(reg.fieldText(C::DemoInfo));
    dlg->nid = reg.fieldText(C::NodeId);
    // The folder title as the tree shows it above the article; none for a
    // top-level article or one whose folder the search hides. The picker
    // itself is preset by key, from the article's own ParentId, so it shows
    // the folder that really holds the article even when titles repeat or
    // the search hides it; a top-level article shows none and keeps its place.
    const QModelIndex node = m_folderModel->indexOf(reg.currentRow());
    const QModelIndex parentNode = node.parent();
    dlg->id = parentNode.isValid() ? parentNode.data().toString() : QString();
    dlg->parentNid = reg.fieldText(C::ParentId);
    dlg->Tag = 1;
    dlg->CheckBox2->setEnabled(false);
    dlg->setWindowTitle(QStringLiteral("修改文章"));
    connect(dlg, &TAddF::articleMoved, m_moves, &TreeMoveCommands::recordMove);
    dlg->show();
}

void TFrmain::DelExecute() {
    m_safety->deleteSelected();
}

void TFrmain::FullExExecute() {
    cxDBTreeList1->expandEverything();
}
void TFrmain::FullCloseExecute() {
    cxDBTreeList1->collapseEverything();
}

// ---------------------------------------------------------------- search and bookmarks

void TFrmain::scGPEdit1Change() {
    NoteCursor &reg = DM->FDMemReg;
    if (!reg.isOpen())
        return;
    const QString keyword = SearchKeyword::trimmed(scGPEdit1->text());
    scGPPageControl2->setCurrentWidget(scGPPageControlPage4);
    if (m_contentSearch && m_contentSearch->isOn()) {
        m_contentSearch->keywordChanged(keyword);
        return;
    }
    if (keyword.isEmpty()) {
        reg.setFiltered(false);
        return;
    }
    // Switching the filter off and on again would rebuild the tree twice per
    // keystroke; setting the new text on a filtered view does it once.
    reg.setFilter(QStringLiteral("title like ") + RowFilter::quote(u'%' + keyword + u'%'));
    reg.setFiltered(true);
}

void TFrmain::scGPEdit1RightButtonClick() {
    scGPEdit1->clear();
}

void TFrmain::SearchExecute() {
    scGPEdit1->setFocus(Qt::ShortcutFocusReason);
}

void TFrmain::ShuQianExecute() {
    TreeKeys::bookmarkMeant(cxDBTreeList1->selectedRows(), CurrentNodeId);
}

void TFrmain::ShuQianDelExecute() {
    NoteQuery &bm = DM->FDshuqian;
    if (bm.recordCount() <= 0 || !bm.currentRow())
        return;
    // A bookmark whose article was deleted meanwhile, here or by another
    // program, only leaves the list.
    if (DM->FDQuery1.locate(C::NodeId, bm.fieldText(C::NodeId))) {
        bm.edit();
        bm.setField(C::Shuqian, QStringLiteral("0"));
        try {
            bm.post();
        } catch (const RowGoneError &) {
        }
    }
    DM->refreshBookmarks();
}
