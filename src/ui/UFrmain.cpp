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
#include "store/NoteColumns.h"
#include "store/NoteTable.h"
#include "store/RowFilter.h"
#include "safety/SnapshotKeeper.h"
#include "store/StoreError.h"
#include "ui/UDM.h"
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
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <tuple>

QString CurrentNodeId;
QString EditedNodeId;
TFrmain *Frmain = nullptr;

namespace C = NoteColumns;

namespace {
const QString Notice = QStringLiteral("提示");
const QString UnsavedQuestion = QStringLiteral("当前内容有改动，是否要保存");
const QString UnsavedDialogQuestion = QStringLiteral("文章窗口中的内容尚未保存，是否要保存");
const QString ArticleGone = QStringLiteral("该文章已不存在，无法保存");
// The captions of date and read count while no article is shown.
const QString DateCaption = QStringLiteral(" 发布时间：");
const QString ReadCaption = QStringLiteral("阅读：（0）");

template <typename T> T *named(T *object, const QString &name) {
    object->setObjectName(name);
    return object;
}

// The text of a key, with characters at or below U+0020 cut from both ends.
QString trimControls(const QString &text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 0x20)
        ++b;
    while (e > b && text[e - 1].unicode() <= 0x20)
        --e;
    return text.mid(b, e - b);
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
    m_safety = new SafetyCommands(this);
    new TreeMoveCommands(this);
    new TreeKeys(this);
    new ArticlePath(this);
    m_contentSearch = new ContentSearchMode(this);
    watchShownArticle();
    SnapshotKeeper::install(this);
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
    NoteTransferCommands::addRowItems(PopupMenu1, this);
    AccessCommands::addRowItem(PopupMenu1, this);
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
    NoteTransferCommands::addNotebookItems(m_spaceMenu, this);
    AccessCommands::addNotebookItem(m_spaceMenu, this);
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

// ---------------------------------------------------------------- browsing

void TFrmain::showEvent(QShowEvent *event) {
    if (!m_shown) {
        WindowMemory::restore(this); // where the user left it with this notebook
        ScreenFit::fit(this);        // the designed place, unless it leaves the screen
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
    if (!date.isValid())
        return {};
    if (locale.language() == QLocale::C)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    return locale.toString(date, QLocale::ShortFormat);
}

QString TFrmain::shortDate(const QDate &date) {
    return shortDate(date, QLocale::system());
}

void TFrmain::FormShow() {
    scGPPageControl1->setTabVisible(1, false);
    scGPPageControl1->setCurrentWidget(scGPPageControlPage2);
    SynMemo1->setLocked(true);
    setSaveState(ToolButton4, false);
    setSaveState(ToolButton9, false);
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

bool TFrmain::editPending() const {
    return (SynMemo1->isModifiedFlag() && ToolButton4->isEnabled()) ||
           (SynMemo2->isModifiedFlag() && ToolButton9->isEnabled());
}

// Asks about a pending edit before the editors take another article's text.
// Yes stores code, example and notes into the edited article; both answers
// end the pending state. False when the text could not be stored and the
// panel has to stay as it is; a refused write throws, with the edit pending.
bool TFrmain::askAndStorePending() {
    if (!editPending())
        return true;
    const bool yes = MsgBox::askYesNo(this, UnsavedQuestion, QMessageBox::Question);
    if (yes)
        return storePendingEdit();
    setSaveState(ToolButton4, false);
    setSaveState(ToolButton9, false);
    return true;
}

// Writes code, example and notes into the edited article and ends the
// pending state. False (with a word to the user) when the article is gone;
// throws when the database refuses, and the edit stays pending either way.
bool TFrmain::storePendingEdit() {
    NoteQuery &q = DM->FDQuery1;
    if (!q.locate(C::NodeId, EditedNodeId)) {
        MsgBox::inform(this, ArticleGone, QMessageBox::Information);
        return false;
    }
    SynMemo1->trimTypedLines();
    SynMemo2->trimTypedLines();
    if (!storeChecked({{C::Info, SynMemo1->wholeText()},
                       {C::DemoInfo, SynMemo2->wholeText()},
                       {C::RichInfo, RichEdit1->toPlainText()}}))
        return false;
    if (EditedNodeId == m_shownNodeId)
        m_editedFields &= ~(CodeField | ExampleField | NotesField); // they equal the table now
    setSaveState(ToolButton4, false);
    setSaveState(ToolButton9, false);
    return true;
}

bool TFrmain::storeChecked(const QList<std::pair<QString, QString>> &texts) {
    NoteQuery &q = DM->FDQuery1; // on the row of EditedNodeId
    const bool shown = EditedNodeId == m_shownNodeId;
    QList<FieldSave> fields;
    for (const auto &[column, text] : texts)
        fields.append({column, shown ? m_loaded.value(column) : q.fieldText(column), text});
    {
        const QScopedValueRollback own(m_ownWrite, true);
        if (!SaveConflictQuestion::store(this, q, q.fieldText(C::Title), fields))
            return false;
    }
    if (!shown)
        return true;
    // The stored text, where the user took it or only another writer changed it.
    const QScopedValueRollback loading(m_loadingPanel, true);
    for (const FieldSave &f : std::as_const(fields)) {
        m_loaded[f.column] = f.ours;
        if (f.column == C::Info && SynMemo1->wholeText() != f.ours)
            SynMemo1->setWholeText(f.ours);
        else if (f.column == C::DemoInfo && SynMemo2->wholeText() != f.ours)
            showExample(f.ours);
        else if (f.column == C::RichInfo && RichEdit1->toPlainText() != f.ours)
            RichEdit1->setPlainText(f.ours);
    }
    return true;
}

void TFrmain::showExample(const QString &example) {
    if (example.isEmpty()) {
        scGPPageControl1->setTabVisible(1, false);
        scGPPageControl1->setCurrentWidget(scGPPageControlPage2);
    } else {
        scGPPageControl1->setTabVisible(1, true);
    }
    SynMemo2->setWholeText(example);
    if (m_contentSearch)
        m_contentSearch->articleShown();
}

void TFrmain::showArticleText(const ArticleText &text) {
    const QScopedValueRollback loading(m_loadingPanel, true);
    cxTextEdit1->setText(text.title);
    SynMemo1->setWholeText(text.code);
    RichEdit1->setPlainText(text.notes);
    showExample(text.example);
    m_editedFields = 0;
    m_loaded = {{C::Title, text.title},
                {C::Info, text.code},
                {C::DemoInfo, text.example},
                {C::RichInfo, text.notes}};
}

// The panel as at start: nothing shown, nothing to save, editors locked.
// A snapshot was restored over the notebook: both trees read it again.
void TFrmain::notebookReplaced() {
    clearArticlePanel();
    CurrentNodeId.clear();
    scGPEdit1->clear();
    DM->reopen();
}

void TFrmain::clearArticlePanel() {
    const QScopedValueRollback loading(m_loadingPanel, true);
    SynMemo1->setLocked(true);
    SynMemo2->setLocked(true);
    cxTextEdit1->clear();
    RichEdit1->clear();
    SynMemo1->setWholeText(QString());
    showExample(QString());
    SynMemo1->markSaved();
    SynMemo2->markSaved();
    dxLayoutLabeledItem1->setCaption(DateCaption);
    dxLayoutLabeledItem2->setCaption(ReadCaption);
    setSaveState(ToolButton4, false);
    setSaveState(ToolButton9, false);
    if (EditedNodeId == m_shownNodeId)
        EditedNodeId.clear();
    m_shownNodeId.clear();
    m_editedFields = 0;
}

// Keeps the panel true to the table: a write to the shown article from
// anywhere else in the program (the article dialog, above all) shows at once
// in every field the user has not touched, and a deleted article leaves the
// panel. A field the user has changed keeps the user's text; it is what the
// next save or the question on leaving will offer to store.
void TFrmain::watchShownArticle() {
    connect(cxTextEdit1, &QLineEdit::textChanged, this, [this] {
        if (!m_loadingPanel)
            m_editedFields |= TitleField;
    });
    connect(RichEdit1, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_loadingPanel)
            m_editedFields |= NotesField;
    });
    connect(SynMemo1, &CodeEditor::userEdited, this, [this] { m_editedFields |= CodeField; });
    connect(SynMemo2, &CodeEditor::userEdited, this, [this] { m_editedFields |= ExampleField; });

    NoteQuery *main = &DM->FDQuery1;
    connect(main, &NoteCursor::rowChanged, this, &TFrmain::takeTableChanges);
    connect(main, &NoteCursor::rowAboutToBeRemoved, this, [this](NoteRow *row) {
        NoteTable *table = DM->FDQuery1.table();
        if (!m_shownNodeId.isEmpty() && table && QString::number(table->key(row)) == m_shownNodeId)
            clearArticlePanel();
    });
}

void TFrmain::takeTableChanges(NoteRow *row, const QList<int> &columns) {
    NoteQuery &q = DM->FDQuery1;
    NoteTable *table = q.table();
    if (m_ownWrite || m_shownNodeId.isEmpty() || !table ||
        QString::number(table->key(row)) != m_shownNodeId)
        return;
    auto take = [&](QStringView column, PanelField field) {
        return !(m_editedFields & field) && columns.contains(table->columnIndex(column));
    };
    const bool title = take(C::Title, TitleField);
    const bool code = take(C::Info, CodeField);
    const bool example = take(C::DemoInfo, ExampleField);
    const bool notes = take(C::RichInfo, NotesField);
    if (!title && !code && !example && !notes)
        return;
    ArticleText text;
    try {
        if (title)
            text.title = NoteCursor::textOf(q.value(row, C::Title));
        if (code)
            text.code = NoteCursor::textOf(q.value(row, C::Info));
        if (example)
            text.example = NoteCursor::textOf(q.value(row, C::DemoInfo));
        if (notes)
            text.notes = NoteCursor::textOf(q.value(row, C::RichInfo));
    } catch (const StoreError &) {
        // The write itself has succeeded; the panel keeps its text until
        // the article is shown again.
        return;
    }
    const QScopedValueRollback loading(m_loadingPanel, true);
    for (auto [taken, column, value] : {std::tuple{title, C::Title, &text.title},
                                        {code, C::Info, &text.code},
                                        {example, C::DemoInfo, &text.example},
                                        {notes, C::RichInfo, &text.notes}})
        if (taken)
            m_loaded[column] = *value;
    if (title)
        cxTextEdit1->setText(text.title);
    if (code)
        SynMemo1->setWholeText(text.code);
    if (notes)
        RichEdit1->setPlainText(text.notes);
    if (example) {
        // Shown or hidden as on a click, without taking the user off the notes.
        const bool onExample = scGPPageControl1->currentWidget() == scGPPageControlPage3;
        if (text.example.isEmpty()) {
            scGPPageControl1->setTabVisible(1, false);
            if (onExample)
                scGPPageControl1->setCurrentWidget(scGPPageControlPage2);
        } else {
            scGPPageControl1->setTabVisible(1, true);
        }
        SynMemo2->setWholeText(text.example);
    }
}

void TFrmain::cxDBTreeList1Click() {
    NoteCursor &reg = DM->FDMemReg;
    if (reg.recordCount() <= 0)
        return;
    const bool article = reg.fieldText(C::Type) == QStringLiteral("1");
    // Nothing changes on screen until the pending edit is settled.
    if (!askAndStorePending())
        return;
    if (!article) {
        SynMemo1->setLocked(true);
        SynMemo2->setLocked(true);
    }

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
    const ArticleText text{reg.fieldText(C::Title), reg.fieldText(C::Info),
                           reg.fieldText(C::DemoInfo), reg.fieldText(C::RichInfo)};
    const QDate created = reg.fieldDate(C::CreateTime);
    if (article) {
        SynMemo1->setLocked(false);
        SynMemo2->setLocked(false);
    }
    showArticleText(text);
    m_shownNodeId = CurrentNodeId;
    dxLayoutLabeledItem1->setCaption(QStringLiteral("发布时间：") + shortDate(created));
    dxLayoutLabeledItem2->setCaption(QStringLiteral("阅读：（%1）").arg(count));

    // A reading is no change the user asked for: a notebook open read-only
    // is not asked to store it, and says nothing.
    if (DM->readOnly())
        return;
    NoteQuery &q = DM->FDQuery1;
    if (!q.locate(C::NodeId, CurrentNodeId))
        return; // the row is gone: no other row is touched
    const QScopedValueRollback own(m_ownWrite, true);
    try {
        // Added in the file, so that a reading elsewhere counts as well.
        q.addOne(C::Read);
        dxLayoutLabeledItem2->setCaption(
            QStringLiteral("阅读：（%1）").arg(q.fieldInt(C::Read) - 1));
    } catch (const RowGoneError &) {
        // Deleted by another program meanwhile: there is nothing to count.
    }
}

void TFrmain::cxDBTreeList2Click() {
    NoteQuery &bm = DM->FDshuqian;
    if (bm.recordCount() <= 0 || !bm.currentRow())
        return;
    // Without this question the bookmark's text would replace an unsaved edit.
    // Storing may re-read the bookmark list, so the row is found again.
    const QString clicked = bm.fieldText(C::NodeId);
    if (!askAndStorePending() || !bm.locate(C::NodeId, clicked))
        return;
    const ArticleText text{bm.fieldText(C::Title), bm.fieldText(C::Info), bm.fieldText(C::DemoInfo),
                           bm.fieldText(C::RichInfo)};
    SynMemo1->setLocked(false);
    SynMemo2->setLocked(false);
    showArticleText(text);
    m_shownNodeId = clicked;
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

void TFrmain::setSaveState(QToolButton *button, bool pending) {
    button->setEnabled(pending);
    button->setIcon(DM->img24.icon(pending ? 13 : 10));
}

void TFrmain::editorChanged(CodeEditor *editor, QToolButton *button) {
    if (!editor->isModifiedFlag())
        return;
    // The edit belongs to the article whose text the editor holds.
    EditedNodeId = m_shownNodeId;
    setSaveState(button, true);
}

void TFrmain::SynMemo1Change() {
    editorChanged(SynMemo1, ToolButton4);
}
void TFrmain::SynMemo2Change() {
    editorChanged(SynMemo2, ToolButton9);
}

void TFrmain::saveEditor(CodeEditor *editor, QToolButton *button, const QString &column) {
    if (cxTextEdit1->text().isEmpty())
        return;
    NoteQuery &q = DM->FDQuery1;
    if (!q.locate(C::NodeId, EditedNodeId)) {
        MsgBox::inform(this, ArticleGone, QMessageBox::Information);
        return;
    }
    editor->trimTypedLines();
    if (!storeChecked({{column, editor->wholeText()}}))
        return;
    editor->markSaved();
    setSaveState(button, false);
    if (EditedNodeId == m_shownNodeId)
        m_editedFields &= ~(editor == SynMemo1 ? CodeField : ExampleField);
}

void TFrmain::Synmemo1SaveExecute() {
    saveEditor(SynMemo1, ToolButton4, C::Info);
}
void TFrmain::Synmemo2SaveExecute() {
    saveEditor(SynMemo2, ToolButton9, C::DemoInfo);
}

CodeEditor *TFrmain::activeEditor() const {
    QWidget *page = scGPPageControl1->currentWidget();
    if (page == scGPPageControlPage2)
        return SynMemo1;
    if (page == scGPPageControlPage3)
        return SynMemo2;
    return nullptr;
}

void TFrmain::DelTipExecute() {
    CodeEditor *editor = activeEditor();
    if (!editor)
        return;
    if (editor->deleteBlankLines() == 0)
        return;
    EditedNodeId = m_shownNodeId;
    editor->setModifiedFlag(true);
    setSaveState(editor == SynMemo1 ? ToolButton4 : ToolButton9, true);
    m_editedFields |= editor == SynMemo1 ? CodeField : ExampleField;
}

void TFrmain::CopytipExecute() {
    SynMemo1->selectWhole();
    if (SynMemo1->hasSelectedText())
        SynMemo1->copy();
    DM->Tip.show(Notice, QStringLiteral("代码已复制到剪贴板"), -1);
}

void TFrmain::CutToClipboardExecute() {
    EditorCommands::cut(activeEditor());
}

void TFrmain::CopyToClipboardExecute() {
    EditorCommands::copy(activeEditor());
}

void TFrmain::PasteFromClipboardExecute() {
    EditorCommands::paste(activeEditor());
}

// Nothing typed goes without a question: a pending edit here and the input
// of every open article dialog are stored or dropped as the user says, and
// Cancel, or a store that fails, keeps the window open with the text in place.
bool TFrmain::confirmClose() {
    if (editPending()) {
        const auto answer = MsgBox::show(this, UnsavedQuestion, Notice,
                                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                         QMessageBox::Question);
        if (answer == QMessageBox::Yes) {
            bool stored = false;
            guarded([&] { stored = storePendingEdit(); });
            if (!stored)
                return false;
        } else if (answer != QMessageBox::No) {
            return false;
        }
    }
    // Each question runs an event loop, in which a dialog may go.
    QList<QPointer<TAddF>> dialogs;
    for (TAddF *dialog : TAddF::openFor(this))
        dialogs << dialog;
    for (const QPointer<TAddF> &dialog : std::as_const(dialogs)) {
        if (!dialog || !dialog->isVisible() || !dialog->hasUnsavedInput())
            continue;
        if (dialog->isMinimized())
            dialog->showNormal();
        dialog->raise();
        dialog->activateWindow();
        const auto answer = MsgBox::show(dialog, UnsavedDialogQuestion, Notice,
                                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                         QMessageBox::Question);
        if (answer == QMessageBox::No)
            continue;
        if (answer != QMessageBox::Yes || !dialog)
            return false;
        // OK of the dialog itself: it says what is wrong and stays open when
        // the article cannot be stored.
        guarded([&] { dialog->cxButton1Click(); });
        if (dialog && dialog->isVisible() && dialog->hasUnsavedInput())
            return false;
    }
    return true;
}

void TFrmain::closeEvent(QCloseEvent *event) {
    if (!m_closing && !confirmClose()) {
        event->ignore();
        return;
    }
    m_closing = true;
    QuillboxApplication::windowClosing();
    TAddF::closeAllFor(this);
    WindowMemory::save(this);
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
    if (auto *moves = findChild<TreeMoveCommands *>())
        connect(dlg, &TAddF::articleMoved, moves, &TreeMoveCommands::recordMove);
    dlg->show();
}

void TFrmain::DelExecute() {
    if (MsgBox::show(this, QStringLiteral("确定真的要删除吗？"), Notice,
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::NoIcon) != QMessageBox::Yes)
        return;
    if (const auto several = cxDBTreeList1->selectedRows(); several.size() > 1) {
        m_safety->trashRows(several);
        return;
    }
    NoteRow *selected = cxDBTreeList1->selectedRow();
    if (!selected)
        return;
    // Children are counted in the table, not in the tree: a search may hide them.
    NoteQuery &q = DM->FDQuery1;
    const QString key = NoteCursor::textOf(q.value(selected, C::NodeId));
    const int parentColumn = q.table()->columnIndex(C::ParentId);
    for (NoteRow *row : q.visibleRows()) {
        if (row != selected && NoteCursor::textOf(q.table()->value(row, parentColumn)) == key) {
            MsgBox::show(this, QStringLiteral("当前目录下子有目录或文章，请先删除！"), Notice,
                         QMessageBox::Ok, QMessageBox::Information);
            return;
        }
    }
    if (!q.locate(C::NodeId, key))
        return;
    // Into the trash, from where Ctrl+Z or the trash window bring it back.
    m_safety->trashRow(q.currentRow());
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
    const QString keyword = trimControls(scGPEdit1->text());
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
    if (const auto several = cxDBTreeList1->selectedRows(); several.size() > 1) {
        TreeKeys::bookmark(several);
        DM->refreshBookmarks();
        return;
    }
    NoteQuery &q = DM->FDQuery1;
    if (q.locate(C::NodeId, CurrentNodeId)) {
        q.edit();
        q.setField(C::Shuqian, QStringLiteral("1"));
        try {
            q.post();
        } catch (const RowGoneError &) {
            // Deleted by another program meanwhile: there is nothing to flag.
        }
    }
    DM->refreshBookmarks();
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
