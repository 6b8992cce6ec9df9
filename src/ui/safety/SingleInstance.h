// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;
class QWidget;

// One window per notebook file. The first copy of the program started on a
// notebook holds a lock named after the file's canonical path and listens
// on a local socket of the same name; a later copy on the same file asks it
// to come to the front and ends. A lock or socket left by a copy that
// crashed is cleared. When the running copy cannot be reached (another
// user's, a lock that cannot be cleared), the later copy opens the notebook
// read-only, so there is never a second writer.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,      // this copy has the notebook
        HandedOver, // the running copy has come to the front; this one ends
        ReadOnly,   // another copy has it and cannot be reached
    };

    explicit SingleInstance(const QString &notebookPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Decides this copy's role; a hand-over takes a second or two at most.
    Role claim();
    // Why this copy is read-only, in the user's words (Role::ReadOnly).
    QString readOnlyReason() const { return m_reason; }
    // The window a later start brings to the front.
    void setWindow(QWidget *window);

    // The name of the lock and the socket for a notebook file: the same for
    // every path that leads to the same file (symbolic links resolved).
    static QString keyFor(const QString &notebookPath);

signals:
    void broughtForward();

private:
    bool handOver() const;
    void listen();
    void bringForward();

    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QPointer<QWidget> m_window;
    bool m_forwardPending = false;
    QString m_reason;
};
