// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"
#include "ui/CodeEditor.h"
#include "ui/ScreenFit.h"
#include "ui/UAddF.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {
// A 1366 x 768 laptop screen with a 30 px panel along its bottom edge.
const QRect Laptop(0, 0, 1366, 738);
// A frame like a desktop's: a title bar and thin borders.
const QMargins Frame(4, 27, 4, 4);

QRect frameOf(const QWidget *w) {
    return QRect(w->pos(),
                 w->size() + QSize(Frame.left() + Frame.right(), Frame.top() + Frame.bottom()));
}
} // namespace

class TestWindowFit : public QObject {
    Q_OBJECT
private slots:
    void fitted_data();
    void fitted();
    void mainWindowFitsALaptop();
    void articleDialogFitsALaptop();
};

void TestWindowFit::fitted_data() {
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("expected");
    const QSize small(200, 150);
    QTest::newRow("fits as designed")
        << QRect(342, 165, 844, 500) << Laptop << small << QRect(342, 165, 844, 500);
    QTest::newRow("ends below: moved up")
        << QRect(342, 165, 844, 619) << Laptop << small << QRect(342, 119, 844, 619);
    QTest::newRow("ends right: moved left")
        << QRect(900, 10, 600, 400) << Laptop << small << QRect(766, 10, 600, 400);
    QTest::newRow("above and left: moved in")
        << QRect(-50, -20, 600, 400) << QRect(0, 24, 1366, 744) << small << QRect(0, 24, 600, 400);
    QTest::newRow("taller than the screen: shrunk")
        << QRect(342, 165, 844, 619) << QRect(0, 0, 1024, 570) << small << QRect(180, 0, 844, 570);
    QTest::newRow("second screen") << QRect(1500, 700, 844, 619) << QRect(1366, 0, 1920, 1050)
                                   << small << QRect(1500, 431, 844, 619);
    QTest::newRow("never below its minimum") << QRect(100, 100, 844, 619) << QRect(0, 0, 640, 400)
                                             << QSize(700, 500) << QRect(0, 0, 700, 500);
}

void TestWindowFit::fitted() {
    QFETCH(QRect, wanted);
    QFETCH(QRect, available);
    QFETCH(QSize, minimum);
    QFETCH(QRect, expected);
    QCOMPARE(ScreenFit::fitted(wanted, available, minimum), expected);
}

// As designed the window, framed, would end below the work area: it moves
// up and keeps its size.
void TestWindowFit::mainWindowFitsALaptop() {
    WindowFixture f;
    f.w->resize(836, 588);
    f.w->move(342, 165);
    ScreenFit::fit(f.w.get(), Laptop, Frame);
    QVERIFY(Laptop.contains(frameOf(f.w.get())));
    QCOMPARE(f.w->size(), QSize(836, 588));
    QCOMPARE(f.w->pos().x(), 342);

    // A smaller screen: shrunk as well, but not below what its layout needs.
    const QRect netbook(0, 0, 800, 480);
    ScreenFit::fit(f.w.get(), netbook, Frame);
    QVERIFY(netbook.contains(frameOf(f.w.get())));
    QVERIFY(f.w->width() >= f.w->minimumSizeHint().width());
    QVERIFY(f.w->height() >= f.w->minimumSizeHint().height());
}

void TestWindowFit::articleDialogFitsALaptop() {
    WindowFixture f;
    QPointer<TAddF> dlg = new TAddF(f.w.get());
    dlg->move(409, 180); // centred over the main window as designed
    ScreenFit::fit(dlg, Laptop, Frame);
    QVERIFY(Laptop.contains(frameOf(dlg)));
    QCOMPARE(dlg->size(), QSize(548, 561));
    QVERIFY(dlg->cxButton1->mapTo(dlg, QPoint()).y() + dlg->cxButton1->height() <= dlg->height());

    // Where the design does not fit, the dialog gives up height, not its strip.
    const QRect low(0, 0, 1024, 520);
    ScreenFit::fit(dlg, low, Frame);
    QVERIFY(low.contains(frameOf(dlg)));
    QCOMPARE(dlg->minimumSize(), dlg->maximumSize()); // still of fixed size
    QApplication::processEvents();
    QVERIFY(dlg->Panel1->geometry().bottom() < dlg->height());
    QVERIFY(dlg->SynMemo1->height() > 50);
    delete dlg;
}

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
