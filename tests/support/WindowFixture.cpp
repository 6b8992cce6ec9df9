// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"

#include "ui/CodeEditor.h"
#include "ui/NoteTreeModel.h"
#include "ui/NoteTreeView.h"
#include "ui/OpeningWindows.h"

#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {
// The windows a notebook's opening shows, installed as the program does.
const bool OpeningInstalled = [] {
    // Runs during static initialisation, before any test. The function-local static lives until
    // the program exits, so the pointer handed to TDM::setOpening stays valid for every fixture.
    static OpeningWindows opening;
    TDM::setOpening(&opening);
    return true;
}();
} // namespace

BoxAnswerer::BoxAnswerer() {
    // Every request is recorded first, then answered from the queue in order. With an empty queue,
    // a box that offers Yes gets Yes and any other gets Ok.
    MsgBox::setResponder([this](const MsgBox::Request &r) {
        asked << AskedBox{r.text, r.caption, r.buttons, r.icon, r.details};
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        return r.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
}

BoxAnswerer::~BoxAnswerer() {
    MsgBox::setResponder({});
}

QStringList BoxAnswerer::texts() const {
    QStringList out;
    for (const AskedBox &b : asked)
        out << b.text;
    return out;
}

// Members are built before this body, so boxes already answers message boxes while fill runs; a
// fill may install its own responder. The notebook is filled before TDM opens the file, so the
// program's first read sees the rows. qWait(0) runs queued events so the window's start-up work
// has happened before the test goes on.
WindowFixture::WindowFixture(const std::function<void(TestNotebook &)> &fill) {
    if (fill)
        fill(nb);
    dm = std::make_unique<TDM>(nullptr, nb.path());
    w = std::make_unique<TFrmain>();
    Frmain = w.get();
    w->show();
    QTest::qWait(0);
}

// Notices are closed while dm still exists, because closeNotices reads dm->Tip. The global Frmain
// is cleared before the window goes, and the window goes before dm. The globals CurrentNodeId and
// EditedNodeId are reset so the next fixture starts fresh.
WindowFixture::~WindowFixture() {
    closeNotices();
    Frmain = nullptr;
    w.reset();
    dm.reset();
    CurrentNodeId.clear();
    EditedNodeId.clear();
}

// Ancestors are expanded so the row has an on-screen rectangle. scrollTo and processEvents bring
// the layout up to date before visualRect is read. If the row is not in the model, QVERIFY2 fails
// the test and returns before any click.
void WindowFixture::click(NoteTreeView *tree, qint64 nodeId) {
    QModelIndex index = tree->noteModel()->indexOfNodeId(nodeId);
    QVERIFY2(index.isValid(), "row not shown in the tree");
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        tree->expand(p);
    tree->scrollTo(index);
    QApplication::processEvents();
    const QRect r = tree->visualRect(index);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
}

void WindowFixture::clickFolderTree(qint64 nodeId) {
    w->scGPPageControl2->setCurrentWidget(w->scGPPageControlPage4);
    click(w->cxDBTreeList1, nodeId);
}

void WindowFixture::clickBookmarkTree(qint64 nodeId) {
    w->scGPPageControl2->setCurrentWidget(w->scGPPageControlPage5);
    click(w->cxDBTreeList2, nodeId);
}

void WindowFixture::moveFolderTreeTo(qint64 nodeId) {
    const QModelIndex index = w->cxDBTreeList1->noteModel()->indexOfNodeId(nodeId);
    w->cxDBTreeList1->setCurrentIndex(index);
}

void WindowFixture::type(QWidget *widget, const QString &text) {
    widget->setFocus();
    // Each character goes out as its own key event with Key_unknown and the character as its text,
    // so characters no key code names, such as Chinese, still arrive as typed input.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void WindowFixture::typeInCode(const QString &text) {
    // Places the cursor after the last character of the last line, so the typed text is appended.
    w->SynMemo1->setCursorPosition(w->SynMemo1->lines() - 1,
                                   w->SynMemo1->text(w->SynMemo1->lines() - 1).size());
    type(w->SynMemo1, text);
}

void WindowFixture::typeInExample(const QString &text) {
    w->scGPPageControl1->setCurrentWidget(w->scGPPageControlPage3);
    w->SynMemo2->setCursorPosition(w->SynMemo2->lines() - 1,
                                   w->SynMemo2->text(w->SynMemo2->lines() - 1).size());
    type(w->SynMemo2, text);
}

bool WindowFixture::pending(QToolButton *saveButton) const {
    // Compares the button icon's cache key with two pictures from dm->img24. Only enabled with the
    // first picture, or disabled with the second, is accepted. qFail records the failure but does
    // not leave the function, hence the return after it.
    const bool waitingPicture = saveButton->icon().cacheKey() == dm->img24.icon(13).cacheKey();
    const bool idlePicture = saveButton->icon().cacheKey() == dm->img24.icon(10).cacheKey();
    if (saveButton->isEnabled() && waitingPicture)
        return true;
    if (!saveButton->isEnabled() && idlePicture)
        return false;
    QTest::qFail("save button is neither idle nor pending", __FILE__, __LINE__);
    return false;
}

QString WindowFixture::notices() const {
    QStringList out;
    for (NoticeWindow *n : dm->Tip.openNotices())
        out << n->text();
    return out.join(u'|');
}

// Does nothing when dm is unset. processEvents lets the closes take effect before the fixture goes
// on or is destroyed.
void WindowFixture::closeNotices() {
    if (!dm)
        return;
    for (NoticeWindow *n : dm->Tip.openNotices())
        n->close();
    QApplication::processEvents();
}

namespace {
// Recurses into a row only when the model reports children, so an empty folder shows its title
// with no brackets.
QString rowsText(const NoteTreeModel *model, const QModelIndex &parent) {
    QStringList parts;
    for (int r = 0, n = model->rowCount(parent); r < n; ++r) {
        const QModelIndex child = model->index(r, 0, parent);
        QString part = child.data().toString();
        if (model->hasChildren(child))
            part += u'(' + rowsText(model, child) + u')';
        parts << part;
    }
    return parts.join(u' ');
}
} // namespace

QString WindowFixture::treeText(const NoteTreeView *tree) {
    return rowsText(tree->noteModel(), QModelIndex());
}
