// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QWidget;

// One window per notebook file. The first copy of the program started on a
// notebook holds a lock file beside it and listens on a local socket in a
// folder only its user can enter; a later copy of the same user on the same
// file asks it to come to the front and ends. A lock or socket left by a
// copy that crashed is cleared. When the running copy cannot be reached
// (another user's, a lock that cannot be cleared), the later copy opens the
// notebook read-only, so there is never a second writer.
//
// Only those who may write the notebook's folder can make the lock, and only
// the user's own copies can answer on the socket: nothing another account
// leaves in a shared place makes a start end or open read-only.
//
// A copy whose window has begun to close answers that it is closing; a later
// start then waits for it to end instead of bringing back a window about to
// go, and opens the notebook itself.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,      // this copy has the notebook
        HandedOver, // the running copy has come to the front; this one ends
        ReadOnly,   // another copy has it and cannot be reached, or the folder cannot be written
    };

    explicit SingleInstance(const QString &notebookPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Decides this copy's role; a hand-over takes a second or two at most,
    // waiting for a copy that is closing as long as it takes it to end.
    Role claim();
    // Why this copy is read-only, in the user's words (Role::ReadOnly).
    QString readOnlyReason() const { return m_reason; }
    // The window a later start brings to the front.
    void setWindow(QWidget *window);
    // The window has begun to close: it is never brought back, and a later
    // start waits for this copy to end.
    void windowClosing();

    // The name of the lock and the socket for a notebook file: the same for
    // every path that leads to the same file (symbolic links resolved).
    static QString keyFor(const QString &notebookPath);
    // The lock file, in the folder that holds the notebook file itself.
    static QString lockPathFor(const QString &notebookPath);
    // The folder of this user's sockets: $XDG_RUNTIME_DIR, else a folder of
    // the user's own that nobody else may enter. Empty when there is none.
    static QString socketFolder();

signals:
    void broughtForward();

private:
    enum class Reply { None, Raised, Closing };
    Reply handOver() const;
    bool peerTrusted(const QLocalSocket &socket) const;
    void listen();
    void answer(QLocalSocket *socket);
    void bringForward();

    QString m_key;
    QString m_notebookPath;
    QString m_socket; // its full path; empty where there is no private place for it
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QPointer<QWidget> m_window;
    bool m_forwardPending = false;
    bool m_closing = false;
    mutable bool m_distrustSaid = false;
    QString m_reason;
};
