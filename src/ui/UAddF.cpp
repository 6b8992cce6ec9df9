// SPDX-License-Identifier: GPL-3.0-or-later
#include "UAddF.h"

#include "CaptionedGroup.h"
#include "CodeEditor.h"
#include "EditorToolStrip.h"
#include "FolderListModel.h"
#include "MsgBox.h"
#include "QuillboxApplication.h"
#include "ScreenFit.h"
#include "TabLook.h"
#include "UiFonts.h"
#include "safety/SaveConflictQuestion.h"
#include "store/NoteColumns.h"
#include "store/StoreError.h"
#include "ui/UDM.h"
#include "ui/tree/FolderPicker.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {
namespace C = NoteColumns;

const QString Notice = QStringLiteral("提示");

QList<QPointer<TAddF>> &openDialogs() {
    static QList<QPointer<TAddF>> list;
    return list;
}

} // namespace

TAddF::TAddF(QWidget *owner) : QWidget(nullptr), m_owner(owner) {
    UiFonts::installSubstitutes();
    setupUi(this);
    // A title of any length goes through the box unshortened.
    cxTextEdit1->setMaxLength(std::numeric_limits<int>::max());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    // The main window alone decides when the program ends; an article left
    // open does not keep it running.
    setAttribute(Qt::WA_QuitOnClose, false);

    openDialogs().append(this);
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] { delete this; });

    buildActions();

    m_folders = new FolderListModel(&DM->FDMemFenLei, this);
    cxLookupComboBox1->setModel(m_folders);
    cxLookupComboBox1->setCurrentIndex(-1);
    new FolderPicker(cxLookupComboBox1, m_folders);
    keepPickerChoice();

    TabLook::applyRounded(scGPPageControl1);
    // The tabs are chosen with the mouse; Tab goes from the notes straight
    // into the shown editor.
    scGPPageControl1->tabBar()->setFocusPolicy(Qt::NoFocus);
    codeStrip->setActions(ActionList1, QStringLiteral("ToolBar1"), 1);
    exampleStrip->setActions(ActionList1, QStringLiteral("ToolBar2"), 6);
    ToolBar1 = codeStrip->toolBar();
    ToolBar2 = exampleStrip->toolBar();
    QToolButton **buttons[10] = {&ToolButton1, &ToolButton2, &ToolButton3, &ToolButton4,
                                 &ToolButton5, &ToolButton6, &ToolButton7, &ToolButton8,
                                 &ToolButton9, &ToolButton10};
    for (int i = 0; i < 5; ++i) {
        *buttons[i] = codeStrip->button(i);
        *buttons[5 + i] = exampleStrip->button(i);
    }
    // The editor keeps the keyboard while its commands are clicked.
    for (QToolButton **b : buttons)
        (*b)->setFocusPolicy(Qt::NoFocus);

    connectGuarded(cxButton1, &QPushButton::clicked, this, &TAddF::cxButton1Click);
    connectGuarded(cxButton2, &QPushButton::clicked, this, &TAddF::cxButton2Click);
    connectGuarded(CheckBox3, &QCheckBox::toggled, this, &TAddF::CheckBox3Click);

    FormCanResize(frameGeometry().width());
}

TAddF::~TAddF() {
    openDialogs().removeAll(QPointer<TAddF>(this));
    openDialogs().removeAll(QPointer<TAddF>());
}

void TAddF::buildActions() {
    struct ActionDef {
        QAction **slot;
        const char *name;
        QString text;
        int picture;
        void (TAddF::*handler)();
    };
    const ActionDef defs[] = {
        {&CutToClip, "CutToClip", QStringLiteral("剪切"), 0, &TAddF::CutToClipExecute},
        {&CopyToClip, "CopyToClip", QStringLiteral("复制"), 1, &TAddF::CopyToClipExecute},
        {&PasteFrom, "PasteFrom", QStringLiteral("粘贴"), 2, &TAddF::PasteFromExecute},
        {&Save, "Save", QStringLiteral("删除空行"), 10, nullptr},
        {&DelToclip, "DelToclip", QStringLiteral("删除空行"), 11, &TAddF::DelToclipExecute},
    };
    for (const ActionDef &s : defs) {
        auto *action = new QAction(DM->img24.icon(s.picture), s.text, this);
        action->setObjectName(QString::fromLatin1(s.name));
        if (s.handler) {
            const auto handler = s.handler;
            connectGuarded(action, &QAction::triggered, this, handler);
        }
        *s.slot = action;
        ActionList1.append(action);
    }
    // Saving belongs to OK here; the button stays in its place, greyed.
    Save->setEnabled(false);
}

// A lookup picker holds a key, not a row: inserts, removals and re-reads of
// the folder list leave the chosen folder chosen (or none shown while it is
// missing), and never choose one the user did not pick, as the combo box
// would by itself take the first or a neighbouring entry.
void TAddF::keepPickerChoice() {
    connect(cxLookupComboBox1, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_listChanging)
            m_pickedKey = pickedFolder();
    });
    auto changing = [this] { m_listChanging = true; };
    auto changed = [this] {
        const int row = m_pickedKey ? cxLookupComboBox1->findData(m_pickedKey) : -1;
        if (cxLookupComboBox1->currentIndex() != row)
            cxLookupComboBox1->setCurrentIndex(row);
        m_listChanging = false;
    };
    connect(m_folders, &QAbstractItemModel::rowsAboutToBeInserted, this, changing);
    connect(m_folders, &QAbstractItemModel::rowsAboutToBeRemoved, this, changing);
    connect(m_folders, &QAbstractItemModel::modelAboutToBeReset, this, changing);
    connect(m_folders, &QAbstractItemModel::rowsInserted, this, changed);
    connect(m_folders, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(m_folders, &QAbstractItemModel::modelReset, this, changed);
}

void TAddF::closeAllFor(QWidget *owner) {
    for (TAddF *dialog : openFor(owner))
        delete dialog;
}

bool TAddF::settleAllFor(QWidget *owner) {
    // Each question runs an event loop, in which a dialog may go.
    QList<QPointer<TAddF>> dialogs;
    for (TAddF *dialog : openFor(owner))
        dialogs << dialog;
    for (const QPointer<TAddF> &dialog : std::as_const(dialogs)) {
        if (!dialog || !dialog->isVisible() || !dialog->hasUnsavedInput())
            continue;
        if (dialog->isMinimized())
            dialog->showNormal();
        dialog->raise();
        dialog->activateWindow();
        const auto answer = MsgBox::show(
            dialog, QStringLiteral("文章窗口中的内容尚未保存，是否要保存"), QStringLiteral("提示"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Question);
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

QList<TAddF *> TAddF::openFor(const QWidget *owner) {
    QList<TAddF *> out;
    for (const QPointer<TAddF> &dialog : std::as_const(openDialogs()))
        if (dialog && dialog->m_owner == owner)
            out << dialog.data();
    return out;
}

std::pair<int, int> TAddF::centredButtonLefts(int newWidth, int okWidth, int cancelWidth,
                                              int spread) {
    // Halves go to the even neighbour, as the default rounding mode does.
    return {int(std::nearbyint((newWidth - spread - okWidth) / 2.0)),
            int(std::nearbyint((newWidth + spread - cancelWidth) / 2.0))};
}

void TAddF::FormCanResize(int newWidth) {
    const auto [okLeft, cancelLeft] =
        centredButtonLefts(newWidth, cxButton1->width(), cxButton2->width());
    const int top = 6;
    cxButton1->move(okLeft, top);
    cxButton2->move(cancelLeft, top);
}

void TAddF::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The width of the whole window, frame included, as it will be.
    const int frame = frameGeometry().width() - geometry().width();
    FormCanResize(event->size().width() + frame);
}

CodeEditor *TAddF::activeEditor() const {
    return scGPPageControl1->currentWidget() == scGPPageControlPage5 ? SynMemo2 : SynMemo1;
}

qint64 TAddF::pickedFolder() const {
    return m_folders->nodeIdAt(cxLookupComboBox1->currentIndex());
}

void TAddF::centreOverOwner() {
    if (!m_owner)
        return;
    // Centred over the owner, frame and all, on the owner's screen; moved
    // and if need be shrunk to lie wholly inside its work area.
    const QMargins frame = ScreenFit::frameMargins(this);
    const QRect over = m_owner->frameGeometry();
    const QSize size =
        this->size() + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    move(over.center().x() - size.width() / 2, over.center().y() - size.height() / 2);
    QScreen *screen = m_owner->screen();
    if (!screen)
        screen = ScreenFit::mainScreen();
    if (screen)
        ScreenFit::fit(this, screen->availableGeometry(), frame);
}

// The form is made ready before it first appears, so it comes up in its
// place, with its folder and on top, rather than being shown a second time.
void TAddF::setVisible(bool visible) {
    if (visible && !m_formShown) {
        m_formShown = true;
        centreOverOwner();
        guarded([this] { FormShow(); });
    }
    QWidget::setVisible(visible);
}

void TAddF::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_focusPlaced) {
        m_focusPlaced = true;
        cxTextEdit1->setFocus();
    }
}

void TAddF::FormShow() {
    int row = -1;
    if (!parentNid.isEmpty()) {
        bool ok = false;
        const qint64 key = parentNid.toLongLong(&ok);
        if (ok && key != 0 && QString::number(key) == parentNid)
            row = cxLookupComboBox1->findData(key);
    } else if (!id.isEmpty()) {
        row = cxLookupComboBox1->findText(id);
    }
    cxLookupComboBox1->setCurrentIndex(row);
    cxTextEdit1->setFocus();
    CheckBox3->setChecked(true);
    rememberInputs();
    if (Tag == 1) {
        rememberLoadedRow();
        connect(&DM->FDQuery1, &NoteCursor::rowChanged, this, &TAddF::followStoredArticle);
    }
}

// What OK compares the file with: the article as stored when the dialog
// opened, whatever the caller preset.
void TAddF::rememberLoadedRow() {
    NoteQuery &q = DM->FDQuery1;
    NoteTable *table = q.table();
    const NoteRow *row = table ? table->findByKey(nid.toLongLong()) : nullptr;
    if (!row)
        return;
    try {
        auto text = [&](QStringView column) { return NoteCursor::textOf(q.value(row, column)); };
        m_loadedRow = {text(C::Title), text(C::RichInfo), text(C::Info), text(C::DemoInfo),
                       text(C::ParentId).toLongLong()};
    } catch (const StoreError &) {
        m_loadedRow = m_storedInputs; // unreadable now: what the caller preset
    }
}

// The article being edited was written elsewhere meanwhile (the main window
// saved its code, say): the inputs the user has not changed take the stored
// values, so that OK cannot put the older text back over the newer one. An
// input the user has changed keeps the user's text.
void TAddF::followStoredArticle(NoteRow *row, const QList<int> &columns) {
    NoteQuery &q = DM->FDQuery1;
    NoteTable *table = q.table();
    if (!table || QString::number(table->key(row)) != nid)
        return;
    auto changed = [&](QStringView column) { return columns.contains(table->columnIndex(column)); };
    const Inputs now = currentInputs();
    Inputs &then = m_storedInputs;
    try {
        Inputs &loaded = m_loadedRow;
        auto follow = [&](QStringView column, const QString &current, QString &stored,
                          QString &loadedText, auto &&show) {
            if (!changed(column))
                return;
            const QString fresh = NoteCursor::textOf(q.value(row, column));
            // An input the user changed stays based on the text it was loaded with.
            if (current == stored) {
                if (current != fresh)
                    show(fresh);
                loadedText = fresh;
            }
            stored = fresh;
        };
        follow(C::Title, now.title, then.title, loaded.title,
               [&](const QString &t) { cxTextEdit1->setText(t); });
        follow(C::RichInfo, now.notes, then.notes, loaded.notes,
               [&](const QString &t) { RichEdit1->setPlainText(t); });
        follow(C::Info, now.code, then.code, loaded.code,
               [&](const QString &t) { SynMemo1->setWholeText(t); });
        follow(C::DemoInfo, now.example, then.example, loaded.example,
               [&](const QString &t) { SynMemo2->setWholeText(t); });
        if (changed(C::ParentId)) {
            const qint64 fresh = NoteCursor::textOf(q.value(row, C::ParentId)).toLongLong();
            if (now.folder == then.folder) {
                if (now.folder != fresh)
                    cxLookupComboBox1->setCurrentIndex(cxLookupComboBox1->findData(fresh));
                loaded.folder = fresh;
            }
            then.folder = fresh;
        }
    } catch (const StoreError &) {
        // The write itself has succeeded; the inputs stay as they are.
    }
}

TAddF::Inputs TAddF::currentInputs() const {
    return {cxTextEdit1->text(), RichEdit1->toPlainText(), SynMemo1->wholeText(),
            SynMemo2->wholeText(), pickedFolder()};
}

void TAddF::rememberInputs() {
    m_storedInputs = currentInputs();
    m_inputsRemembered = true;
}

bool TAddF::hasUnsavedInput() const {
    if (!m_inputsRemembered)
        return false; // never shown: the user typed nothing into it
    const Inputs now = currentInputs();
    const Inputs &then = m_storedInputs;
    // A new article's folder alone is no work to lose; a moved article is.
    return now.title != then.title || now.notes != then.notes || now.code != then.code ||
           now.example != then.example ||
           (Tag == 1 && (now.folder != then.folder || CheckBox1->isChecked()));
}

void TAddF::CheckBox3Click() {
    const bool on = CheckBox3->isChecked();
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    const bool wasVisible = isVisible();
    const bool wasActive = isActiveWindow();
    // Changing the flags takes the window off the screen; it comes back
    // where it was, and keeps the keyboard when it had it.
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (wasVisible)
        show();
    if (wasActive)
        activateWindow();
}

void TAddF::cxButton1Click() {
    if (Tag != 0 && Tag != 1)
        return;
    const QString title = cxTextEdit1->text();
    if (title.isEmpty()) {
        MsgBox::show(this, QStringLiteral("文章标题不能为空"), Notice, QMessageBox::Ok,
                     QMessageBox::NoIcon);
        return;
    }
    // The caret's line loses its trailing blanks, as every typed line has.
    SynMemo1->trimTypedLines();
    SynMemo2->trimTypedLines();
    NoteQuery &q = DM->FDQuery1;
    const qint64 folder = pickedFolder();

    if (Tag == 0) {
        const bool topLevel = CheckBox1->isChecked();
        if (!topLevel && folder == 0) {
            MsgBox::show(this, QStringLiteral("请选择文章所属的分类"), Notice, QMessageBox::Ok,
                         QMessageBox::NoIcon);
            return;
        }
        q.append();
        q.writeRow([&] {
            q.setField(C::Title, title);
            q.setField(C::ParentId, topLevel ? QStringLiteral("0") : QString::number(folder));
            q.setField(C::RichInfo, RichEdit1->toPlainText());
            q.setField(C::Info, SynMemo1->wholeText());
            q.setField(C::DemoInfo, SynMemo2->wholeText());
            const QDate today = QDate::currentDate();
            try {
                q.setField(C::CreateTime, today.toString(QStringLiteral("yyyy-MM-dd")));
            } catch (const StoreError &) {
                q.setField(C::CreateTime, today.toString(QStringLiteral("yyyy/MM/dd")));
            }
            q.setField(C::Type, 1);
        });
        emit rowAdded(q.currentRow());
        if (CheckBox2->isChecked()) {
            // Ready for the next article of the same folder.
            cxTextEdit1->clear();
            RichEdit1->clear();
            SynMemo1->setWholeText(QString());
            SynMemo2->setWholeText(QString());
            cxTextEdit1->setFocus();
            rememberInputs();
            return;
        }
        m_closeDecided = true;
        close();
        return;
    }

    // The article may have gone while the dialog was open.
    if (!q.locate(C::NodeId, nid)) {
        MsgBox::show(this, QStringLiteral("该文章已被删除，无法保存"), Notice, QMessageBox::Ok,
                     QMessageBox::NoIcon);
        return;
    }
    // Each input is stored against the value it was loaded with (or last
    // followed), so that nothing written elsewhere meanwhile goes unseen.
    const Inputs &then = m_loadedRow;
    QList<FieldSave> fields;
    // Checked, the top-level box takes the article out of its folder; with
    // no folder shown it stays where it is.
    if (CheckBox1->isChecked())
        fields.append({C::ParentId, QString::number(then.folder), QStringLiteral("0")});
    else if (folder != 0)
        fields.append({C::ParentId, QString::number(then.folder), QString::number(folder)});
    fields.append({{C::Title, then.title, title},
                   {C::RichInfo, then.notes, RichEdit1->toPlainText()},
                   {C::Info, then.code, SynMemo1->wholeText()},
                   {C::DemoInfo, then.example, SynMemo2->wholeText()}});
    const QString folderBefore = q.fieldText(C::ParentId);
    if (!SaveConflictQuestion::store(this, q, q.fieldText(C::Title), fields))
        return;
    // Only the folder change is a step to take back; the texts have their
    // own history. A former folder that is no key cannot be gone back to.
    bool wasKey = false;
    const qint64 from = folderBefore.toLongLong(&wasKey);
    if (wasKey && q.locate(C::NodeId, nid) && q.fieldText(C::ParentId) != folderBefore)
        emit articleMoved(nid.toLongLong(), from);
    m_closeDecided = true;
    close();
}

void TAddF::cxButton2Click() {
    m_closeDecided = true;
    close();
}

// The title bar's close button with typed input asks, as the main window
// does; Cancel (the button) stays a plain discard.
void TAddF::closeEvent(QCloseEvent *event) {
    if (m_closeDecided || !isVisible() || !hasUnsavedInput()) {
        QWidget::closeEvent(event);
        return;
    }
    const auto answer = MsgBox::show(this, QStringLiteral("是否保存修改？"), Notice,
                                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                     QMessageBox::Question);
    if (answer == QMessageBox::Yes) {
        // OK itself says what is wrong and keeps the dialog when it cannot store.
        guarded([this] { cxButton1Click(); });
        if (!m_closeDecided && hasUnsavedInput()) {
            event->ignore();
            return;
        }
    } else if (answer != QMessageBox::No) {
        event->ignore();
        return;
    }
    m_closeDecided = true;
    QWidget::closeEvent(event);
}

void TAddF::CutToClipExecute() {
    EditorCommands::cut(activeEditor());
}

void TAddF::CopyToClipExecute() {
    EditorCommands::copy(activeEditor());
}

void TAddF::PasteFromExecute() {
    EditorCommands::paste(activeEditor());
}

void TAddF::DelToclipExecute() {
    activeEditor()->deleteBlankLines();
}
