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
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QWidget>

#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
const QByteArray Request = "raise\n";
const QByteArray Answer = "ok\n";
const QByteArray ClosingAnswer = "closing\n";
// How long a later start keeps trying to reach the running copy, which may
// have taken the lock a moment ago and not listen yet.
constexpr int ReachMs = 2000;
// How long a copy of the user's own that holds the lock may take to answer:
// it may still be opening a large notebook, or be ending.
constexpr int OwnCopyReplyMs = 30 * 1000;
// How long a later start waits for a copy that is closing: it may be taking
// the snapshot of a large notebook, or asking about one that failed.
constexpr int ClosingWaitMs = 120 * 1000;
// A wait longer than this is shown.
constexpr int NoticeAfterMs = 300;

// The notebook file's path with every link resolved; for a missing file,
// the same for every path through the same folder.
QString canonicalPath(const QString &notebookPath) {
    const QFileInfo file(notebookPath);
    const QString canonical = file.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(file.absoluteFilePath())
                            : folder + u'/' + file.fileName();
}

std::unique_ptr<QLockFile> lockAt(const QString &path) {
    auto lock = std::make_unique<QLockFile>(path);
    // Never stale by age: a lock is stale only when its process is gone.
    lock->setStaleLockTime(0);
    return lock;
}

// Waits without blocking what is on screen.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

#ifdef Q_OS_UNIX
// The socket and lock file of this copy, for a termination signal (the end
// of the desktop session, a plain kill) to take away: a later start would
// clear them anyway, but they need not be left lying around.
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

// A real folder (not a link) of this user's that nobody else may enter: no
// other account can put a socket in it, nor take a name in it away.
bool isPrivateFolder(const QString &path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Makes `path` such a folder where it is missing, or the user's own folder
// left open to others. False when it is someone else's, or a link.
bool makePrivateFolder(const QString &path) {
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        ::chmod(p.constData(), 0700);
    return isPrivateFolder(path);
}

// Who is at the other end of a local socket, as the system tells it. The
// process is unknown (-1) where the system does not say.
bool peerOf(qintptr descriptor, uid_t *uid, qint64 *pid) {
#ifdef SO_PEERCRED
    struct ucred cred {};
    socklen_t size = sizeof cred;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return false;
    *uid = cred.uid;
    *pid = cred.pid;
    return true;
#else
    gid_t gid;
    *pid = -1;
    return ::getpeereid(int(descriptor), uid, &gid) == 0;
#endif
}
#endif
} // namespace

SingleInstance::SingleInstance(const QString &notebookPath, QObject *parent)
    : QObject(parent), m_key(keyFor(notebookPath)), m_notebookPath(notebookPath) {}

SingleInstance::~SingleInstance() {
    // The socket goes before the lock: a later start that takes the lock
    // then never finds a name this copy would still remove.
    if (m_server)
        m_server->close();
    m_lock.reset();
}

QString SingleInstance::keyFor(const QString &notebookPath) {
    const QByteArray hash =
        QCryptographicHash::hash(canonicalPath(notebookPath).toUtf8(), QCryptographicHash::Sha256)
            .toHex();
    return QStringLiteral("quillbox-") + QString::fromLatin1(hash.left(24));
}

QString SingleInstance::lockPathFor(const QString &notebookPath) {
    // Beside the file itself: only those who may write the notebook's folder
    // (and so the notebook) can make it.
    const QFileInfo file(canonicalPath(notebookPath));
    return file.absolutePath() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".lock");
}

QString SingleInstance::socketFolder() {
#ifdef Q_OS_UNIX
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return runtime;
    // A name in the shared temporary folder can be taken by anyone first:
    // then the user's cache folder.
    QStringList own{QDir::tempPath() + QStringLiteral("/quillbox-") + QString::number(::geteuid())};
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (QDir::isAbsolutePath(cache) && QDir().mkpath(cache))
        own << cache + QStringLiteral("/quillbox");
    for (const QString &folder : own)
        if (makePrivateFolder(folder))
            return folder;
    qCWarning(lcUi) << "no private folder for the socket among" << runtime << own;
#endif
    return {};
}

SingleInstance::Role SingleInstance::claim() {
#ifdef Q_OS_UNIX
    const QString folder = socketFolder();
    if (!folder.isEmpty())
        m_socket = folder + u'/' + m_key;
#else
    m_socket = m_key;
#endif
    m_lock = lockAt(lockPathFor(m_notebookPath));
    bool locked = m_lock->tryLock(0);
    if (!locked && m_lock->error() != QLockFile::LockFailedError) {
        // A user who cannot make the lock beside the notebook cannot write
        // the notebook either: it opens read-only. The user's own copies
        // still find one another through a lock beside the socket.
        const QFileInfo lockFile(m_lock->fileName());
        qCWarning(lcUi) << "cannot make the lock" << lockFile.filePath() << m_lock->error();
        if (m_lock->error() == QLockFile::PermissionError)
            m_reason = QStringLiteral("数据库文件是只读的，笔记本以只读方式打开");
        else if (lockFile.absoluteDir().exists())
            m_reason =
                QStringLiteral("无法在笔记本所在的文件夹里建立锁文件，本窗口以只读方式打开笔记本");
        // A missing folder: the notebook is missing too, and says so itself.
        if (m_socket.isEmpty()) {
            m_lock.reset();
            return m_reason.isEmpty() ? Role::First : Role::ReadOnly;
        }
        m_lock = lockAt(m_socket + QStringLiteral(".lock"));
        locked = m_lock->tryLock(0);
    }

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
        return m_reason.isEmpty() ? Role::First : Role::ReadOnly;
    }
    qint64 pid = 0;
    QString host, app;
    m_lock->getLockInfo(&pid, &host, &app);
    qCWarning(lcUi) << "cannot reach the copy holding" << m_lock->fileName() << m_lock->error()
                    << "pid" << pid << host << "; opening read-only";
    m_reason = QStringLiteral("该笔记本已在另一个 Quillbox 中打开（可能属于另一个用户），"
                              "无法切换到那个窗口，本窗口以只读方式打开笔记本");
    return Role::ReadOnly;
}

SingleInstance::Reply SingleInstance::handOver() const {
    if (m_socket.isEmpty())
        return Reply::None;
    QLocalSocket socket;
    socket.connectToServer(m_socket);
    if (!socket.waitForConnected(500))
        return Reply::None;
    if (!peerTrusted(socket)) {
        if (!std::exchange(m_distrustSaid, true))
            qCWarning(lcUi) << "the socket" << m_socket << "is not held by the copy with the lock";
        return Reply::None;
    }
    socket.write(Request);
    if (!socket.waitForBytesWritten(500))
        return Reply::None;
    // The copy is the user's own and holds the lock: it answers once it is
    // done with what it is busy with, or the connection ends with it.
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (!reply.contains('\n') && clock.elapsed() < OwnCopyReplyMs) {
        if (!socket.waitForReadyRead(int(OwnCopyReplyMs - clock.elapsed())))
            break;
        reply += socket.readAll();
    }
    if (reply == Answer)
        return Reply::Raised;
    return reply == ClosingAnswer ? Reply::Closing : Reply::None;
}

// The socket is believed only when it is held by this user and by the very
// process that holds the lock.
bool SingleInstance::peerTrusted(const QLocalSocket &socket) const {
#ifdef Q_OS_UNIX
    uid_t uid = 0;
    qint64 pid = -1;
    if (!peerOf(socket.socketDescriptor(), &uid, &pid) || uid != ::geteuid())
        return false;
    qint64 holder = 0;
    QString host, app;
    if (!m_lock->getLockInfo(&holder, &host, &app))
        return false;
    return pid < 0 || (holder == pid && host == QSysInfo::machineHostName());
#else
    Q_UNUSED(socket);
    return true;
#endif
}

void SingleInstance::listen() {
    if (m_socket.isEmpty()) {
        // The lock still keeps later copies from writing; they open read-only.
        qCWarning(lcUi) << "no place to listen for later starts";
        return;
    }
    // A socket file left by a copy that crashed would refuse the name.
    QLocalServer::removeServer(m_socket);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socket)) {
        qCWarning(lcUi) << "cannot listen for later starts:" << m_server->errorString();
        return;
    }
#ifdef Q_OS_UNIX
    removeOnTermination(m_server->fullServerName(), m_lock->fileName());
#endif
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
#ifdef Q_OS_UNIX
            uid_t uid = 0;
            qint64 pid = 0;
            if (!peerOf(socket->socketDescriptor(), &uid, &pid) || uid != ::geteuid()) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
#endif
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
