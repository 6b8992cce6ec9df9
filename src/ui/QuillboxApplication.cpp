// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuillboxApplication.h"

#include "MsgBox.h"
#include "safety/SingleInstance.h"
#include "store/StoreError.h"

QuillboxApplication::QuillboxApplication(int &argc, char **argv) : QApplication(argc, argv) {}

QuillboxApplication::~QuillboxApplication() {
    delete m_instance;
}

// Any earlier claim is deleted first, so at most one SingleInstance is held at a time; the reason
// is written whenever the caller gives a place for it, whatever the role.
bool QuillboxApplication::claimNotebook(const QString &notebookPath, QString *readOnlyReason) {
    delete m_instance;
    m_instance = new SingleInstance(notebookPath);
    const SingleInstance::Role role = m_instance->claim();
    if (readOnlyReason)
        *readOnlyReason = m_instance->readOnlyReason();
    // Every role but HandedOver returns true, so a read-only claim still opens the notebook here.
    return role != SingleInstance::Role::HandedOver;
}

void QuillboxApplication::setFrontWindow(QWidget *window) {
    if (m_instance)
        m_instance->setWindow(window);
}

void QuillboxApplication::windowClosing() {
    // Static, so the object is reached through the application instance; the cast gives null when
    // that instance is not this class, and nothing happens.
    auto *app = qobject_cast<QuillboxApplication *>(QCoreApplication::instance());
    if (app && app->m_instance)
        app->m_instance->windowClosing();
}

bool QuillboxApplication::notify(QObject *receiver, QEvent *event) {
    try {
        // An escaping exception is shown and the event counts as unhandled (false), so the event
        // loop goes on.
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        showUnhandledError(e);
    } catch (...) {
        showUnhandledError();
    }
    return false;
}

// A StoreError shows its own message; any other exception shows what() read as local 8-bit text.
void showUnhandledError(const std::exception &e) {
    if (auto *se = dynamic_cast<const StoreError *>(&e))
        MsgBox::showError(se->message());
    else
        MsgBox::showError(QString::fromLocal8Bit(e.what()));
}

void showUnhandledError() {
    MsgBox::showError(QStringLiteral("未知错误"));
}
