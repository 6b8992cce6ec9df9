// SPDX-License-Identifier: GPL-3.0-or-later
#include "MsgBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <memory>

namespace MsgBox {
namespace {
Responder &responder() {
    static Responder r;
    return r;
}

// A box without a window of its own to sit on opens over the main window,
// on the screen that shows it.
QWidget *mainWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Frmain") && w->isVisible())
            return w;
    return nullptr;
}
} // namespace

QMessageBox *build(const Request &request) {
    auto *box = new QMessageBox(request.icon, request.caption, request.text, request.buttons,
                                request.parent ? request.parent : mainWindow());
    for (const auto &[button, text] : request.buttonTexts)
        if (QAbstractButton *b = box->button(button))
            b->setText(text);
    if (!request.details.isEmpty())
        box->setDetailedText(request.details);
    // Unless Esc is to back out, no default or escape button is named: the
    // platform picks as it would for the system's own box.
    if (request.escapeCancels) {
        QAbstractButton *back = box->addButton(QMessageBox::Cancel);
        back->hide();
        box->setEscapeButton(back);
    }
    // A modal box behind an always-in-front article window would block the
    // program out of sight, so it goes in front as well.
    const QWidgetList windows = QApplication::topLevelWidgets();
    if (std::any_of(windows.begin(), windows.end(), [](const QWidget *w) {
            return w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        }))
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    return box;
}

QMessageBox::StandardButton show(QWidget *parent, const QString &text, const QString &caption,
                                 QMessageBox::StandardButtons buttons, QMessageBox::Icon icon) {
    return show(Request{parent, text, caption, buttons, icon});
}

QMessageBox::StandardButton show(const Request &request) {
    if (responder())
        return responder()(request);
    std::unique_ptr<QMessageBox> box(build(request));
    return QMessageBox::StandardButton(box->exec());
}

bool askYesNo(QWidget *parent, const QString &text, QMessageBox::Icon icon) {
    return show(parent, text, QStringLiteral("提示"), QMessageBox::Yes | QMessageBox::No, icon) ==
           QMessageBox::Yes;
}

QMessageBox::StandardButton askYesNoOrBack(QWidget *parent, const QString &text,
                                           QMessageBox::Icon icon) {
    Request request{parent, text, QStringLiteral("提示"), QMessageBox::Yes | QMessageBox::No, icon};
    request.escapeCancels = true;
    const QMessageBox::StandardButton answer = show(request);
    return answer == QMessageBox::Yes || answer == QMessageBox::No ? answer : QMessageBox::Cancel;
}

void inform(QWidget *parent, const QString &text, QMessageBox::Icon icon) {
    show(parent, text, QStringLiteral("提示"), QMessageBox::Ok, icon);
}

void informWithDetails(QWidget *parent, const QString &text, const QString &details,
                       QMessageBox::Icon icon) {
    const Request request{parent, text, QStringLiteral("提示"), QMessageBox::Ok, icon, details};
    if (responder()) {
        responder()(request);
        return;
    }
    std::unique_ptr<QMessageBox> box(build(request));
    box->exec();
}

QString errorText(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.endsWith(u'.') || t.endsWith(u'。'))
        return t;
    return t + u'.';
}

void showError(const QString &text) {
    // No application name is ever set, so this is the executable's name.
    show(QApplication::activeWindow(), errorText(text), QCoreApplication::applicationName(),
         QMessageBox::Ok, QMessageBox::Critical);
}

void setResponder(Responder r) {
    responder() = std::move(r);
}

} // namespace MsgBox
