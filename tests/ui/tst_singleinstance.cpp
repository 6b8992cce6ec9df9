// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestNotebook.h"
#include "WindowFixture.h"
#include "store/NoteColumns.h"
#include "ui/QuillboxApplication.h"
#include "ui/safety/SingleInstance.h"
#include "ui/safety/SnapshotKeeper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// The program itself, copied beside a notebook: it opens mdb/code.mdb
// beside its own file.
QString placeProgram(const QString &folder) {
    const QString to = folder + QStringLiteral("/quillbox");
    if (!QFile::copy(QStringLiteral(QUILLBOX_PROGRAM), to))
        qWarning("cannot copy the program");
    return to;
}

// One running copy of the program (or of a helper of this test), offscreen,
// with its trace on. `env` is added to the test's own environment; a name
// with an empty value is taken out.
class Run {
public:
    explicit Run(const QString &program, const QStringList &args = {},
                 const QMap<QString, QString> &env = {}) {
        QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
        all.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        all.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("quillbox.ui=true;qt.qpa.*=false"));
        for (auto it = env.begin(); it != env.end(); ++it)
            it.value().isEmpty() ? all.remove(it.key()) : all.insert(it.key(), it.value());
        m_process.setProcessEnvironment(all);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, args);
    }
    ~Run() {
        // As at the end of a session: the program takes its socket away.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Waits until the trace says `text`.
    bool says(const QString &text, int ms = 20000) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            m_output += QString::fromUtf8(m_process.readAll());
            if (m_output.contains(text) || clock.elapsed() >= ms ||
                m_process.state() == QProcess::NotRunning)
                break;
            m_process.waitForReadyRead(100);
        }
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output.contains(text);
    }
    bool ends(int ms = 10000) {
        const bool ended = m_process.waitForFinished(ms);
        m_output += QString::fromUtf8(m_process.readAll());
        return ended && m_process.exitStatus() == QProcess::NormalExit;
    }
    QString output() const { return m_output; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};

// A socket somebody else left, answering "ok" to whatever is asked. It can
// be made to listen as another user (for root only).
class OkSocket {
public:
    OkSocket(const QString &path, uid_t listenAs = ::geteuid()) : m_path(QFile::encodeName(path)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.constData(), sizeof address.sun_path - 1);
        ::unlink(m_path.constData());
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const uid_t own = ::geteuid();
        // The system notes the listener's user when it starts to listen.
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
               (listenAs == own || ::seteuid(listenAs) == 0) && ::listen(m_fd, 8) == 0;
        if (::geteuid() != own && ::seteuid(own) != 0)
            qFatal("cannot become root again");
        m_thread = std::thread([this] { serve(); });
    }
    ~OkSocket() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
        ::unlink(m_path.constData());
    }
    bool ok() const { return m_ok; }

private:
    void serve() {
        while (!m_stop) {
            pollfd listening{m_fd, POLLIN, 0};
            if (::poll(&listening, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                continue;
            pollfd asked{client, POLLIN, 0};
            char request[64];
            if (::poll(&asked, 1, 2000) > 0 && ::read(client, request, sizeof request) > 0 &&
                ::write(client, "ok\n", 3) != 3)
                qWarning("cannot answer");
            ::close(client);
        }
    }

    QByteArray m_path;
    int m_fd = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

const QString Opened = QStringLiteral("quillbox.ui: opened");
const QString BroughtForward = QStringLiteral("brought to the front");
const QString HasComeToTheFront = QStringLiteral("has come to the front");
const QString ReadOnly = QStringLiteral("opening read-only");

// Helper: holds the lock at argv[2] until killed.
int holdLock(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QLockFile lock(QFile::decodeName(argv[2]));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        return 2;
    std::puts("locked");
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

// Helper: the program on the notebook at argv[2], which makes a change and
// closes its window at once; the snapshot taken on closing then lasts until
// the file argv[3] appears, as one of a large notebook takes seconds.
int closeSlowly(int argc, char **argv) {
    QuillboxApplication app(argc, argv);
    const QString path = QFile::decodeName(argv[2]);
    QString readOnlyReason;
    if (!app.claimNotebook(path, &readOnlyReason))
        return 3;
    BoxAnswerer boxes;
    auto dm = std::make_unique<TDM>(nullptr, path, readOnlyReason);
    auto window = std::make_unique<TFrmain>();
    Frmain = window.get();
    app.setFrontWindow(window.get());
    window->show();
    NoteQuery &q = DM->FDQuery1;
    q.append();
    q.setField(NoteColumns::Title, QStringLiteral("Made before closing"));
    q.setField(NoteColumns::ParentId, QStringLiteral("0"));
    q.setField(NoteColumns::Type, 0);
    q.post();
    const QString go = QFile::decodeName(argv[3]);
    // The snapshot is held back until the test says so; the program keeps
    // answering meanwhile, wherever the clock is asked.
    SnapshotKeeper::setClock([go] {
        for (int i = 0; i < 600 && !QFile::exists(go); ++i) {
            if (QThread::currentThread() == qApp->thread())
                QCoreApplication::processEvents();
            QThread::msleep(100);
        }
        return QDateTime::currentDateTime();
    });
    QTimer::singleShot(0, window.get(), &QWidget::close);
    const int rc = QApplication::exec();
    Frmain = nullptr;
    window.reset();
    dm.reset();
    return rc;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void keyFollowsTheFile();
    void laterStartHandsOver();
    void unreachableCopyOpensReadOnly();
    void laterStartWaitsForAClosingWindow();
    void plantedRendezvousIsIgnored_data();
    void plantedRendezvousIsIgnored();
    void unwritableFolderOpensReadOnly();
};

void TestSingleInstance::keyFollowsTheFile() {
    TestNotebook nb;
    QTemporaryDir other;
    QVERIFY(
        QFile::link(nb.folder() + QStringLiteral("/mdb"), other.path() + QStringLiteral("/mdb")));
    const QString linked = other.path() + QStringLiteral("/mdb/code.mdb");
    const QString key = SingleInstance::keyFor(nb.path());
    QCOMPARE(SingleInstance::keyFor(linked), key);
    QCOMPARE(SingleInstance::keyFor(nb.folder() + QStringLiteral("/mdb/../mdb/code.mdb")), key);
    QVERIFY(SingleInstance::keyFor(nb.folder() + QStringLiteral("/mdb/other.mdb")) != key);
    // The lock lies beside the file itself, whichever way it is reached.
    const QString lock = SingleInstance::lockPathFor(nb.path());
    QCOMPARE(SingleInstance::lockPathFor(linked), lock);
    QCOMPARE(QFileInfo(lock).absolutePath(), QFileInfo(nb.path()).canonicalPath());
}

// A second start on the same file, through a symbolic link, brings the
// first window forward and ends at once; once the first copy is killed, its
// leftovers do not keep a new start from opening the notebook.
void TestSingleInstance::laterStartHandsOver() {
    TestNotebook nb;
    QTemporaryDir other;
    QVERIFY(
        QFile::link(nb.folder() + QStringLiteral("/mdb"), other.path() + QStringLiteral("/mdb")));
    const QString first = placeProgram(nb.folder());
    const QString second = placeProgram(other.path());
    const QString socket =
        SingleInstance::socketFolder() + u'/' + SingleInstance::keyFor(nb.path());
    const QString lock = SingleInstance::lockPathFor(nb.path());

    auto a = std::make_unique<Run>(first);
    QVERIFY2(a->says(Opened), qPrintable(a->output()));
    {
        Run b(second);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(b.ends(5000));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(b.process().exitCode(), 0);
        QVERIFY(b.says(HasComeToTheFront, 0));
        QVERIFY(!b.output().contains(Opened));
    }
    QVERIFY2(a->says(BroughtForward), qPrintable(a->output()));
    QCOMPARE(a->process().state(), QProcess::Running);

    a->process().kill(); // as kill -9: nothing is cleaned up
    QVERIFY(a->process().waitForFinished(5000));
    a.reset();
    QVERIFY(QFile::exists(socket));
    QVERIFY(QFile::exists(lock));

    Run c(first);
    QVERIFY2(c.says(Opened), qPrintable(c.output()));
    QVERIFY(!c.output().contains(ReadOnly));
    {
        Run d(second);
        QVERIFY(d.ends(5000));
        QCOMPARE(d.process().exitCode(), 0);
    }
    QVERIFY2(c.says(BroughtForward), qPrintable(c.output()));
    c.process().kill();
    c.process().waitForFinished(5000);
    QFile::remove(socket);
}

// The copy that holds the notebook cannot be reached (here: the lock is
// held by a live process that does not listen): a later start opens the
// notebook read-only rather than as a second writer.
void TestSingleInstance::unreachableCopyOpensReadOnly() {
    TestNotebook nb;
    const QString program = placeProgram(nb.folder());
    QLockFile lock(SingleInstance::lockPathFor(nb.path()));
    QVERIFY(lock.tryLock(0));
    Run e(program);
    QVERIFY2(e.says(ReadOnly), qPrintable(e.output()));
    QVERIFY2(e.says(Opened), qPrintable(e.output()));
    QCOMPARE(e.process().state(), QProcess::Running);
}

// A start while the window is closing (after a change, so a slow snapshot
// is being taken) does not bring that window back: it says so after a
// moment, waits for that copy to end and opens the notebook with the change
// in it. A start after that finds a window that is not closing and hands over.
void TestSingleInstance::laterStartWaitsForAClosingWindow() {
    TestNotebook nb;
    nb.addFolder(QStringLiteral("Top"));
    const QString program = placeProgram(nb.folder());
    const QString go = nb.folder() + QStringLiteral("/snapshot may end");
    Run closing(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--close-slowly"), nb.path(), go});
    QVERIFY2(closing.says(QStringLiteral("a later start waits")), qPrintable(closing.output()));

    Run later(program);
    QVERIFY2(later.says(QStringLiteral("the other window is still closing")),
             qPrintable(later.output()));
    QFile(go).open(QIODevice::WriteOnly);
    QVERIFY2(later.says(Opened), qPrintable(later.output()));
    QVERIFY2(closing.ends(), qPrintable(closing.output()));
    QCOMPARE(closing.process().exitCode(), 0);
    QVERIFY2(!closing.output().contains(BroughtForward), qPrintable(closing.output()));
    const QString said = later.output();
    const qsizetype waits = said.indexOf(QStringLiteral("is closing; waiting")),
                    told = said.indexOf(QStringLiteral("the other window is still closing")),
                    opened = said.indexOf(Opened);
    QVERIFY2(waits >= 0 && waits < told && told < opened, qPrintable(said));
    QVERIFY(!said.contains(ReadOnly));
    QCOMPARE(nb.rowCount(), 2);
    QVERIFY2(said.contains(QStringLiteral(" with 2 rows")), qPrintable(said));

    Run third(program);
    QVERIFY(third.ends(5000));
    QCOMPARE(third.process().exitCode(), 0);
    QVERIFY2(later.says(BroughtForward), qPrintable(later.output()));
}

// A lock and a socket answering "ok", put where another account could put
// them or held by a process that is not the copy with the lock: the start
// never ends on their word. Where the lock beside the notebook is held (by
// this test, which may write the notebook), it opens read-only.
void TestSingleInstance::plantedRendezvousIsIgnored_data() {
    QTest::addColumn<QString>("plant");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("lock and socket in the shared temporary folder") << "shared" << false;
    QTest::newRow("socket folder others may enter") << "open folder" << true;
    QTest::newRow("socket folder replaced by a link") << "linked folder" << true;
    QTest::newRow("socket of a process without the lock") << "other process" << true;
    QTest::newRow("socket of another user") << "other user" << true;
}

void TestSingleInstance::plantedRendezvousIsIgnored() {
    QFETCH(QString, plant);
    QFETCH(bool, readOnly);
    if (plant == QLatin1String("other user") && ::geteuid() != 0)
        QSKIP("only root can listen as another user");
    TestNotebook nb;
    const QString program = placeProgram(nb.folder());
    const QString key = SingleInstance::keyFor(nb.path());
    QTemporaryDir place;
    const QString own = place.path() + QStringLiteral("/run"),
                  open = place.path() + QStringLiteral("/open");
    QVERIFY(QDir().mkdir(own) &&
            QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir().mkdir(open) && QFile::setPermissions(open, QFileDevice::Permissions(0x7777)));
    QMap<QString, QString> env{{QStringLiteral("XDG_RUNTIME_DIR"), own}};

    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<Run> holder;
    std::unique_ptr<OkSocket> socket;
    if (plant == QLatin1String("shared")) {
        lock = std::make_unique<QLockFile>(QDir::tempPath() + u'/' + key + QStringLiteral(".lock"));
        socket = std::make_unique<OkSocket>(QDir::tempPath() + u'/' + key);
    } else if (plant == QLatin1String("other process")) {
        holder = std::make_unique<Run>(
            QCoreApplication::applicationFilePath(),
            QStringList{QStringLiteral("--hold-lock"), SingleInstance::lockPathFor(nb.path())});
        QVERIFY2(holder->says(QStringLiteral("locked")), qPrintable(holder->output()));
        socket = std::make_unique<OkSocket>(own + u'/' + key);
    } else {
        lock = std::make_unique<QLockFile>(SingleInstance::lockPathFor(nb.path()));
        if (plant == QLatin1String("open folder")) {
            env[QStringLiteral("XDG_RUNTIME_DIR")] = open;
            socket = std::make_unique<OkSocket>(open + u'/' + key);
        } else if (plant == QLatin1String("linked folder")) {
            // No runtime folder: the one of the user's own in the temporary
            // folder is taken first, by a link to a folder anyone may enter.
            const QString tmp = place.path() + QStringLiteral("/tmp");
            QVERIFY(QDir().mkdir(tmp));
            QVERIFY(QFile::link(open,
                                tmp + QStringLiteral("/quillbox-") + QString::number(::geteuid())));
            env = {{QStringLiteral("XDG_RUNTIME_DIR"), QString()},
                   {QStringLiteral("TMPDIR"), tmp},
                   {QStringLiteral("HOME"), place.path()}};
            socket = std::make_unique<OkSocket>(open + u'/' + key);
        } else {
            socket = std::make_unique<OkSocket>(own + u'/' + key, 65534);
        }
    }
    if (lock)
        QVERIFY(lock->tryLock(0));
    QVERIFY(socket->ok());

    Run start(program, {}, env);
    QVERIFY2(start.says(Opened), qPrintable(start.output()));
    QCOMPARE(start.output().contains(ReadOnly), readOnly);
    QVERIFY(!start.output().contains(HasComeToTheFront));
    QCOMPARE(start.process().state(), QProcess::Running);
}

// A user who cannot write the notebook's folder cannot make the lock there:
// the notebook opens read-only, saying why, and a second start of the same
// user still brings that window forward.
void TestSingleInstance::unwritableFolderOpensReadOnly() {
    TestNotebook nb;
    const QString program = placeProgram(nb.folder());
    if (!nb.makeFolderUnwritable())
        QSKIP("the system lets this process write every folder");
    Run first(program);
    QVERIFY2(first.says(Opened), qPrintable(first.output()));
    QVERIFY(first.output().contains(QStringLiteral("cannot make the lock")));
    QVERIFY(!first.output().contains(ReadOnly)); // not blamed on another copy
    Run second(program);
    QVERIFY(second.ends(5000));
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(first.says(BroughtForward), qPrintable(first.output()));
}

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--close-slowly") == 0)
        return closeSlowly(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--hold-lock") == 0)
        return holdLock(argc, argv);
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
