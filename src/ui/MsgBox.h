// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <functional>
#include <utility>

class QWidget;

// Every message box of the program goes through here, so a test can see what
// would be asked and give the answer.
namespace MsgBox {

struct Request {
    Request() = default;
    Request(QWidget *parent_, QString text_, QString caption_,
            QMessageBox::StandardButtons buttons_, QMessageBox::Icon icon_ = QMessageBox::NoIcon,
            QString details_ = {})
        : parent(parent_), text(std::move(text_)), caption(std::move(caption_)), buttons(buttons_),
          icon(icon_), details(std::move(details_)) {}

    QWidget *parent = nullptr;
    QString text;
    QString caption;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Words of the program's own for some of the buttons.
    QList<std::pair<QMessageBox::StandardButton, QString>> buttonTexts = {};
    QString details; // behind the box's "Show Details..." button when not empty
    // Esc and the box's close button answer Cancel, though the box shows no
    // such button: a question the user backs out of changes nothing.
    bool escapeCancels = false;
};

using Responder = std::function<QMessageBox::StandardButton(const Request &)>;

// Shows a modal box and returns the button pressed.
QMessageBox::StandardButton show(QWidget *parent, const QString &text, const QString &caption,
                                 QMessageBox::StandardButtons buttons,
                                 QMessageBox::Icon icon = QMessageBox::NoIcon);

QMessageBox::StandardButton show(const Request &request);

// Shortcuts for the kinds the program uses, all captioned "提示".
bool askYesNo(QWidget *parent, const QString &text, QMessageBox::Icon icon);
// Yes, No, or Cancel when the user pressed Esc or closed the box.
QMessageBox::StandardButton askYesNoOrBack(QWidget *parent, const QString &text,
                                           QMessageBox::Icon icon);
void inform(QWidget *parent, const QString &text, QMessageBox::Icon icon = QMessageBox::NoIcon);
// The same with a long list the user may open below the text.
void informWithDetails(QWidget *parent, const QString &text, const QString &details,
                       QMessageBox::Icon icon);

// The default error display: the error's text with a full stop added when it
// has none, captioned with the program's file name.
void showError(const QString &text);
QString errorText(const QString &text);

// Builds the real box without showing it (for a look at its settings).
QMessageBox *build(const Request &request);

// Replaces the real box (tests). An empty responder restores it.
void setResponder(Responder responder);

} // namespace MsgBox
