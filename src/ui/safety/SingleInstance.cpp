// SPDX-License-Identifier: GPL-3.0-or-later
#include "SingleInstance.h"

#include "ui/NoticeWindow.h"
#include "ui/UiLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <csignal>
#include <cstring>
#include <unistd.h>
#endif

namespace {
const QByteArray Request = "raise\n";
const QByteArray Answer = "ok\n";
const QByteArray ClosingAnswer = "closing\n";
// How long a later start keeps trying to reach the running copy, which may
// have taken the lock a moment ago and not listen yet, or be busy opening.
constexpr int ReachMs = 2000;
// How long a later start waits for a copy that is closing: it may be taking
// the snapshot of a large notebook, or asking about one that failed.
constexpr int ClosingWaitMs = 120 * 1000;
// A wait longer than this is shown.
constexpr int NoticeAfterMs = 300;

// Waits without blocking what is on screen.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

#ifdef Q_OS_UNIX
// The socket and lock file of this copy, for a termination signal (the end
// of the desktop session, a plain kill) to take away: a later start would
// clear them anyway, but they need not be left lying in the temporary folder.
char g_socketPath[4096];
char g_lockPath[4096];

extern "C" void removeOnSignal(int sig) {
    ::unlink(g_socketPath);
    ::unlink(g_lockPath);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void removeOnTermination(const QString &socket, const QString &lock) {
    const QByteArray s = QFile::encodeName(socket), l = QFile::encodeName(lock);
    if (s.size() >= qsizetype(sizeof g_socketPath) || l.size() >= qsizetype(sizeof g_lockPath))
        return;
    std::memcpy(g_socketPath, s.constData(), std::size_t(s.size()) + 1);
    std::memcpy(g_lockPath, l.constData(), std::size_t(l.size()) + 1);
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        if (std::signal(sig, removeOnSignal) == SIG_IGN)
            std::signal(sig, SIG_IGN); // left ignored where the caller ignored it
}
#endif
} // namespace

SingleInstance::SingleInstance(const QString &notebookPath, QObject *parent)
    : QObject(parent), m_key(keyFor(notebookPath)) {}

SingleInstance::~SingleInstance() {
    // The socket goes before the lock: a later start that takes the lock
    // then never finds a name this copy would still remove.
    if (m_server)
        m_server->close();
    m_lock.reset();
}

QString SingleInstance::keyFor(const QString &notebookPath) {
    const QFileInfo file(notebookPath);
    QString canonical = file.canonicalFilePath();
    if (canonical.isEmpty()) {
        // A missing file: the same for every path through the same folder.
        const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
        canonical = folder.isEmpty() ? QDir::cleanPath(file.absoluteFilePath())
                                     : folder + u'/' + file.fileName();
    }
    const QByteArray hash =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("quillbox-") + QString::fromLatin1(hash.left(24));
}

SingleInstance::Role SingleInstance::claim() {
    // In the shared temporary folder, so that another user's copy on the
    // same file is seen too.
    m_lock = std::make_unique<QLockFile>(QDir::tempPath() + u'/' + m_key + QStringLiteral(".lock"));
    // Never stale by age: a lock is stale only when its process is gone.
    m_lock->setStaleLockTime(0);
    bool locked = m_lock->tryLock(0);
    QElapsedTimer clock;
    clock.start();
    bool closing = false;
    std::unique_ptr<NoticeManager> notice;
    while (!locked) {
        if (!closing) {
            const Reply reply = handOver();
            if (reply == Reply::Raised) {
                qCInfo(lcUi) << "the notebook is open in another window; it has come to the front";
                return Role::HandedOver;
            }
            // Closing is final: this start opens the notebook itself once
            // that copy has ended and let go of the lock.
            if (reply == Reply::Closing) {
                qCInfo(lcUi) << "the notebook's other window is closing; waiting for it to end";
                closing = true;
                clock.restart();
            }
        }
        // The copy may have ended while it was asked.
        locked = m_lock->tryLock(0);
        if (locked || clock.elapsed() >= (closing ? ClosingWaitMs : ReachMs))
            break;
        if (closing && !notice && clock.elapsed() >= NoticeAfterMs) {
            notice = std::make_unique<NoticeManager>();
            notice->setLifetime(ClosingWaitMs);
            notice->show(QStringLiteral("提示"), QStringLiteral("正在关闭…"));
            qCInfo(lcUi) << "told the user the other window is still closing";
        }
        pause(100);
    }
    notice.reset();
    if (locked) {
        listen();
        return Role::First;
    }
    qint64 pid = 0;
    QString host, app;
    m_lock->getLockInfo(&pid, &host, &app);
    qCWarning(lcUi) << "cannot reach the copy holding" << m_lock->error() << "pid" << pid << host
                    << "; opening read-only";
    m_reason = QStringLiteral("该笔记本已在另一个 Quillbox 中打开（可能属于另一个用户），"
                              "无法切换到那个窗口，本窗口以只读方式打开笔记本");
    return Role::ReadOnly;
}

SingleInstance::Reply SingleInstance::handOver() const {
    QLocalSocket socket;
    socket.connectToServer(m_key);
    if (!socket.waitForConnected(500))
        return Reply::None;
    socket.write(Request);
    if (!socket.waitForBytesWritten(500))
        return Reply::None;
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (!reply.contains('\n') && clock.elapsed() < ReachMs) {
        if (!socket.waitForReadyRead(int(ReachMs - clock.elapsed())))
            break;
        reply += socket.readAll();
    }
    if (reply == Answer)
        return Reply::Raised;
    return reply == ClosingAnswer ? Reply::Closing : Reply::None;
}

void SingleInstance::listen() {
    // A socket file left by a copy that crashed would refuse the name.
    QLocalServer::removeServer(m_key);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_key)) {
        // The lock still keeps later copies from writing; they open read-only.
        qCWarning(lcUi) << "cannot listen for later starts:" << m_server->errorString();
        return;
    }
#ifdef Q_OS_UNIX
    removeOnTermination(m_server->fullServerName(), m_lock->fileName());
#endif
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    });
}

void SingleInstance::answer(QLocalSocket *socket) {
    if (!socket->canReadLine())
        return;
    if (socket->readLine() == Request) {
        if (m_closing) {
            socket->write(ClosingAnswer);
        } else {
            bringForward();
            socket->write(Answer);
        }
        socket->flush();
    }
    socket->disconnectFromServer();
}

void SingleInstance::setWindow(QWidget *window) {
    m_window = window;
    if (m_forwardPending)
        bringForward();
}

void SingleInstance::windowClosing() {
    if (m_closing)
        return;
    m_closing = true;
    m_forwardPending = false;
    qCInfo(lcUi) << "the window is closing; a later start waits for this copy to end";
}

void SingleInstance::bringForward() {
    if (m_closing)
        return;
    if (!m_window) {
        m_forwardPending = true;
        return;
    }
    m_forwardPending = false;
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
    qCInfo(lcUi) << "brought to the front by a later start on the same notebook";
    emit broughtForward();
}
