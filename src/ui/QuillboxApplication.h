// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <type_traits>

// The application object. An error that escapes an event handler is shown in
// the default error box and the program goes on.
class SingleInstance;

class QuillboxApplication : public QApplication {
    Q_OBJECT
public:
    QuillboxApplication(int &argc, char **argv);
    ~QuillboxApplication() override;
    bool notify(QObject *receiver, QEvent *event) override;

    // One window per notebook: false when the notebook is open in a copy of
    // the program started earlier, which has come to the front; this copy
    // then ends. When that copy cannot be reached, or the notebook's folder
    // cannot be written, true with a reason, and the notebook is to be
    // opened read-only. A copy that is closing is waited for.
    bool claimNotebook(const QString &notebookPath, QString *readOnlyReason);
    // The window a later start on the same notebook brings to the front.
    void setFrontWindow(QWidget *window);
    // The main window has accepted to close: from now on a later start on
    // the same notebook waits for this copy to end instead of bringing the
    // window back. Nothing without the application object (a test's window).
    static void windowClosing();

private:
    SingleInstance *m_instance = nullptr;
};

// Runs a handler and shows whatever error escapes it in the default error
// box. Signal connections to handlers go through this, so an error never
// unwinds through the toolkit's own code.
template <typename F> void guarded(F &&f);
void showUnhandledError(const std::exception &e);
void showUnhandledError();

// Connects `signal` of `sender` to `handler` under the default error box:
// `handler` is a member function of `receiver` taking no arguments, or any
// callable; whatever the signal carries is not passed on.
template <typename Sender, typename Signal, typename Receiver, typename Handler>
QMetaObject::Connection connectGuarded(Sender *sender, Signal signal, Receiver *receiver,
                                       Handler handler) {
    return QObject::connect(sender, signal, receiver, [receiver, handler] {
        guarded([&] {
            if constexpr (std::is_member_function_pointer_v<Handler>)
                (receiver->*handler)();
            else
                handler();
        });
    });
}

template <typename F> void guarded(F &&f) {
    try {
        f();
    } catch (const std::exception &e) {
        showUnhandledError(e);
    } catch (...) {
        showUnhandledError();
    }
}
