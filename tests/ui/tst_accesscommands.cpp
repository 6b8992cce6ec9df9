// SPDX-License-Identifier: GPL-3.0-or-later
// The Access notebook as the user meets it: the question at start and its
// answers, and "导入 Access 笔记本…" in the folder tree's menus.
#include "WindowFixture.h"
#include "ui/NoteTreeModel.h"
#include "ui/access/AccessCommands.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTest>

namespace {

void makeAccess(const QString &notebook, const QString &access, const QStringList &extra = {}) {
    QProcess p;
    p.start(QStringLiteral(QUILLBOX_MKACCESS), extra + QStringList{notebook, access});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

// A small tree: a folder holding a sub-folder and two articles, one bookmarked.
void fillTree(TestNotebook &nb) {
    const qint64 top = nb.addFolder(QStringLiteral("旧目录"));
    const qint64 sub = nb.addFolder(QStringLiteral("子目录"), top);
    nb.addArticle(QStringLiteral("文章甲"), top, QStringLiteral("begin end."));
    nb.addArticle(QStringLiteral("文章乙"), sub, QStringLiteral("x;"), {}, QStringLiteral("说明"),
                  QStringLiteral("2021-02-03"), 4, 1);
}

// Turns the fixture's notebook file into an Access file with the same rows
// before the program opens it; `damage` spoils its version byte.
std::function<void(TestNotebook &)> accessNotebook(bool jet3 = false) {
    return [jet3](TestNotebook &nb) {
        fillTree(nb);
        const QString access = nb.folder() + QStringLiteral("/made.mdb");
        makeAccess(nb.path(), access);
        QVERIFY(QFile::remove(nb.path()));
        if (jet3) {
            QFile f(access);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(0x14);
            f.write(QByteArray(1, '\0'));
        }
        QVERIFY(QFile::rename(access, nb.path()));
    };
}

QByteArray digest(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

QStringList files(const TestNotebook &nb) {
    return QDir(QFileInfo(nb.path()).path()).entryList(QDir::Files, QDir::Name);
}

QAction *menuItem(QMenu *menu, const QString &name) {
    for (QAction *a : menu->actions())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

struct ChooseFile {
    explicit ChooseFile(const QString &file) {
        AccessCommands::setFileChooser([file](QWidget *, const QString &) { return file; });
    }
    ~ChooseFile() { AccessCommands::setFileChooser({}); }
};

// The fixture's own answerer comes in before the program starts; the
// question at start is answered from here, installed while the notebook is
// being made.
struct StartAnswers {
    QStringList asked;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    void install() {
        MsgBox::setResponder([this](const MsgBox::Request &r) {
            asked << r.text;
            return r.buttons.testFlag(QMessageBox::Yes) ? answer : QMessageBox::Ok;
        });
    }
};

const QString kQuestion = QStringLiteral(
    "code.mdb 是 Access 格式的笔记本，是否转换为本程序的格式？\n原文件将保留为 code.mdb.access。");

} // namespace

class TestAccessCommands : public QObject {
    Q_OBJECT
private slots:
    // Yes: the notebook opens with every folder and article, the Access
    // file kept beside it, and a notice says so.
    void yesConvertsAndOpens() {
        StartAnswers early;
        WindowFixture f([&](TestNotebook &nb) {
            accessNotebook()(nb);
            early.install();
        });
        QCOMPARE(early.asked, QStringList{kQuestion});
        QCOMPARE(f.folderTree(), QStringLiteral("旧目录(子目录(文章乙) 文章甲)"));
        QCOMPARE(f.bookmarkTree(), QStringLiteral("文章乙"));
        QCOMPARE(f.notices(), QStringLiteral("已转换 4 行，原文件保留为 code.mdb.access"));
        QCOMPARE(files(f.nb), (QStringList{"code.mdb", "code.mdb.access"}));
    }

    // No, and a file the reader refuses: the program goes on as for any
    // notebook it cannot open, and the file stays as it was.
    void noOrFailureLeavesTheFile_data() {
        QTest::addColumn<bool>("jet3");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("secondBox");
        QTest::newRow("no") << false << int(QMessageBox::No) << QString();
        QTest::newRow("Jet 3, yes")
            << true << int(QMessageBox::Yes) << QStringLiteral("转换失败，原文件没有改动：");
    }
    void noOrFailureLeavesTheFile() {
        QFETCH(bool, jet3);
        QFETCH(int, answer);
        QFETCH(QString, secondBox);
        StartAnswers early;
        early.answer = QMessageBox::StandardButton(answer);
        QByteArray before;
        WindowFixture f([&](TestNotebook &nb) {
            accessNotebook(jet3)(nb);
            before = digest(nb.path());
            early.install();
        });
        QCOMPARE(early.asked.value(0), kQuestion);
        QCOMPARE(early.asked.size(), secondBox.isEmpty() ? 1 : 2);
        if (!secondBox.isEmpty())
            QVERIFY2(early.asked[1].startsWith(secondBox), qPrintable(early.asked[1]));
        QCOMPARE(f.notices(), QStringLiteral("连接数据库失败或者数据库文件丢失"));
        QCOMPARE(f.folderTree(), QString());
        QCOMPARE(files(f.nb), QStringList{"code.mdb"});
        QCOMPARE(digest(f.nb.path()), before);
    }

    // The item sits after "导入…" in both menus and brings the file in as a
    // folder named after it, with the closing counts.
    void importBringsAFolder() {
        TestNotebook source;
        fillTree(source);
        const QString access = source.folder() + QStringLiteral("/旧笔记本.mdb");
        makeAccess(source.path(), access);

        WindowFixture f([](TestNotebook &nb) { nb.addFolder(QStringLiteral("已有")); });
        QMenu *row = f.w->PopupMenu1;
        // Right after the import item; the trash and snapshot items follow.
        auto after = [](QMenu *menu, const QString &name) -> QAction * {
            const QList<QAction *> items = menu->actions();
            for (qsizetype i = 0; i + 1 < items.size(); ++i)
                if (items[i]->objectName() == name)
                    return items[i + 1];
            return nullptr;
        };
        QAction *rowItem = after(row, QStringLiteral("ImportNotes"));
        QVERIFY(rowItem);
        QCOMPARE(rowItem->objectName(), QStringLiteral("ImportAccessNotes"));
        QCOMPARE(rowItem->text(), QStringLiteral("导入 Access 笔记本…"));
        auto *space = f.w->findChild<QMenu *>(QStringLiteral("SpaceMenu"));
        QVERIFY(space);
        QAction *spaceItem = after(space, QStringLiteral("ImportNotebook"));
        QVERIFY(spaceItem);
        QCOMPARE(spaceItem->objectName(), QStringLiteral("ImportAccessNotebook"));

        const qint64 home = f.dm->FDMemReg.fieldInt(QStringLiteral("NodeId"));
        f.moveFolderTreeTo(home);
        ChooseFile choose(access);
        menuItem(row, QStringLiteral("ImportAccessNotes"))->trigger();
        QCOMPARE(f.boxes.texts(), QStringList{QStringLiteral("导入完成：目录 3 个，文章 2 个。")});
        QCOMPARE(f.folderTree(), QStringLiteral("已有(旧笔记本(旧目录(子目录(文章乙) 文章甲)))"));
        QCOMPARE(f.bookmarkTree(), QStringLiteral("文章乙"));

        // A file without the table: said so, nothing added.
        const QString bad = source.folder() + QStringLiteral("/别的.mdb");
        makeAccess(source.path(), bad, {"--table", "notes"});
        ChooseFile chooseBad(bad);
        menuItem(space, QStringLiteral("ImportAccessNotebook"))->trigger();
        QVERIFY2(f.boxes.texts().last().startsWith(QStringLiteral("导入失败，笔记本没有改动：")) &&
                     f.boxes.texts().last().contains(QStringLiteral("没有 delphi 表")),
                 qPrintable(f.boxes.texts().last()));
        QCOMPARE(f.nb.rowCount(), 6);
    }
};

QTEST_MAIN(TestAccessCommands)
#include "tst_accesscommands.moc"
