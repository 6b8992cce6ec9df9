// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestNotebook.h"
#include "ui/safety/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The program itself, copied beside a notebook: it opens mdb/code.mdb
// beside its own file.
QString placeProgram(const QString &folder) {
    const QString to = folder + QStringLiteral("/quillbox");
    if (!QFile::copy(QStringLiteral(QUILLBOX_PROGRAM), to))
        qWarning("cannot copy the program");
    return to;
}

// One running copy of the program, offscreen, with its trace on.
class Run {
public:
    explicit Run(const QString &program) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("quillbox.ui=true;qt.qpa.*=false"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, {});
    }
    ~Run() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Waits until the program's trace says `text`.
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
        return m_output.contains(text);
    }
    QString output() const { return m_output; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};

const QString Opened = QStringLiteral("quillbox.ui: opened");
const QString BroughtForward = QStringLiteral("brought to the front");

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void keyFollowsTheFile();
    void laterStartHandsOver();
    void unreachableCopyOpensReadOnly();
};

void TestSingleInstance::keyFollowsTheFile() {
    TestNotebook nb;
    QTemporaryDir other;
    QVERIFY(
        QFile::link(nb.folder() + QStringLiteral("/mdb"), other.path() + QStringLiteral("/mdb")));
    const QString key = SingleInstance::keyFor(nb.path());
    QCOMPARE(SingleInstance::keyFor(other.path() + QStringLiteral("/mdb/code.mdb")), key);
    QCOMPARE(SingleInstance::keyFor(nb.folder() + QStringLiteral("/mdb/../mdb/code.mdb")), key);
    QVERIFY(SingleInstance::keyFor(nb.folder() + QStringLiteral("/mdb/other.mdb")) != key);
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
    const QString key = SingleInstance::keyFor(nb.path());
    const QString socket = QDir::tempPath() + u'/' + key;
    const QString lock = socket + QStringLiteral(".lock");

    auto a = std::make_unique<Run>(first);
    QVERIFY2(a->says(Opened), qPrintable(a->output()));
    {
        Run b(second);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(b.process().waitForFinished(5000));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(b.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(b.process().exitCode(), 0);
        QVERIFY(b.says(QStringLiteral("has come to the front"), 0));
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
    QVERIFY(!c.output().contains(QStringLiteral("read-only")));
    {
        Run d(second);
        QVERIFY(d.process().waitForFinished(5000));
        QCOMPARE(d.process().exitCode(), 0);
    }
    QVERIFY2(c.says(BroughtForward), qPrintable(c.output()));
    c.process().kill();
    c.process().waitForFinished(5000);
    QFile::remove(socket);
    QFile::remove(lock);
}

// The copy that holds the notebook cannot be reached (here: the lock is
// held by a live process that does not listen): a later start opens the
// notebook read-only rather than as a second writer.
void TestSingleInstance::unreachableCopyOpensReadOnly() {
    TestNotebook nb;
    const QString program = placeProgram(nb.folder());
    QLockFile lock(QDir::tempPath() + u'/' + SingleInstance::keyFor(nb.path()) +
                   QStringLiteral(".lock"));
    QVERIFY(lock.tryLock(0));
    Run e(program);
    QVERIFY2(e.says(QStringLiteral("opening read-only")), qPrintable(e.output()));
    QVERIFY2(e.says(Opened), qPrintable(e.output()));
    QCOMPARE(e.process().state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
