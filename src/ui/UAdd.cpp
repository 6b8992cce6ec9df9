// SPDX-License-Identifier: GPL-3.0-or-later
#include "UAdd.h"

#include "MsgBox.h"
#include "QuillboxApplication.h"
#include "UiFonts.h"
#include "store/NoteColumns.h"
#include "ui/UDM.h"

#include <QKeyEvent>
#include <QPushButton>
#include <limits>

namespace {
namespace C = NoteColumns;

const QString Notice = QStringLiteral("提示");

} // namespace

TAdd::TAdd(QWidget *owner) : QDialog(owner) {
    UiFonts::installSubstitutes();
    setupUi(this);
    // A title of any length goes through the box unshortened.
    cxTextEdit1->setMaxLength(std::numeric_limits<int>::max());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Enter types nothing into the title and presses nothing: neither button
    // is a default one (the form says so).
    connectGuarded(cxButton1, &QPushButton::clicked, this, &TAdd::cxButton1Click);
    connectGuarded(cxButton2, &QPushButton::clicked, this, &TAdd::cxButton2Click);
}

TAdd::~TAdd() = default;

void TAdd::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    cxTextEdit1->setFocus();
}

// Esc leaves the dialog open; only Cancel and the title bar close it.
void TAdd::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAdd::cxButton1Click() {
    if (Tag != 0 && Tag != 1)
        return;
    const QString title = cxTextEdit1->text();
    if (title.isEmpty()) {
        MsgBox::show(this, QStringLiteral("目录标题不能为空"), Notice, QMessageBox::Ok,
                     QMessageBox::NoIcon);
        if (Tag == 0)
            cxTextEdit1->setFocus();
        return;
    }
    NoteQuery &q = DM->FDQuery1;
    if (Tag == 0) {
        q.append();
        q.writeRow([&] {
            q.setField(C::Title, title);
            q.setField(C::ParentId, CheckBox1->isChecked() ? QStringLiteral("0") : nid);
            q.setField(C::Type, 0);
        });
    } else {
        // The folder may have gone while the dialog was open (another
        // window, a re-read); a title for nothing is not written anywhere.
        if (!q.locate(C::NodeId, nid)) {
            MsgBox::show(this, QStringLiteral("该目录已不存在，无法保存"), Notice, QMessageBox::Ok,
                         QMessageBox::NoIcon);
            return;
        }
        q.edit();
        q.writeRow([&] { q.setField(C::Title, title); });
    }
    accept();
}

void TAdd::cxButton2Click() {
    reject();
}
