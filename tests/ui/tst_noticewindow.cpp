// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/NoticeWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

namespace {

QSize expectedSize() {
    // Scales a 200 x 100 notice from 96 dpi to the screen's dpi; at 120 dpi the factor is 1.25 and
    // the size is 250 x 125.
    const qreal s = QGuiApplication::primaryScreen()->logicalDotsPerInch() / 96.0;
    return QSize(qRound(200 * s), qRound(100 * s));
}

// Notices must never overlap one another and never leave the work area.
bool overlapFreeInside(const QList<NoticeWindow *> &notices, const QRect &area) {
    // Checks every notice against the area and every pair against each other, so n notices give
    // n(n-1)/2 overlap tests.
    for (int i = 0; i < notices.size(); ++i) {
        // QRect::contains with a rectangle asks that the whole notice be inside the area, not just
        // one corner.
        if (!area.contains(notices[i]->geometry()))
            return false;
        for (int j = i + 1; j < notices.size(); ++j)
            if (notices[i]->geometry().intersects(notices[j]->geometry()))
                return false;
    }
    return true;
}

} // namespace

class TestNoticeWindow : public QObject {
    Q_OBJECT

private slots:
    void showsSmallNoticeInCorner();
    void noticesStandSideBySide();
    void closedPlaceIsTakenAgain();
    void cornerFollowsTaskbar_data();
    void cornerFollowsTaskbar();
    void closesAfterLifetime();
    void rightClickClosesLeftClickDoesNot();
    void neverTakesFocus();
};

void TestNoticeWindow::showsSmallNoticeInCorner() {
    NoticeManager tips;
    // The third argument is passed here only; the later calls leave it out.
    NoticeWindow *n = tips.show(QStringLiteral("提示"), QStringLiteral("代码已复制到剪贴板"), 3);
    QVERIFY(n);
    QCOMPARE(n->caption(), QStringLiteral("提示"));
    QCOMPARE(n->text(), QStringLiteral("代码已复制到剪贴板"));
    QVERIFY(n->isVisible());
    // The manager lists the window it has just shown.
    QCOMPARE(tips.openNotices(), QList<NoticeWindow *>{n});

    // The offscreen screen reserves no strip, so the corner is bottom right.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect g = n->geometry();
    QCOMPARE(g.size(), expectedSize());
    QVERIFY2(area.contains(g), "notice leaves the work area");
    // Both gaps to the work area's edges are under 20 pixels, so the notice sits in the
    // bottom-right corner.
    QVERIFY(area.right() - g.right() < 20);
    QVERIFY(area.bottom() - g.bottom() < 20);
}

void TestNoticeWindow::noticesStandSideBySide() {
    NoticeManager tips;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    NoticeWindow *first = tips.show(QStringLiteral("提示"), QStringLiteral("一"));
    NoticeWindow *second = tips.show(QStringLiteral("提示"), QStringLiteral("二"));
    NoticeWindow *third = tips.show(QStringLiteral("提示"), QStringLiteral("三"));
    QCOMPARE(tips.openNotices().size(), 3);
    QVERIFY(overlapFreeInside(tips.openNotices(), area));
    // One row, going away from the corner.
    QCOMPARE(second->y(), first->y());
    QCOMPARE(third->y(), first->y());
    QVERIFY(second->x() < first->x());
    QVERIFY(third->x() < second->x());

    // Once a row is full the next notice starts a row above the first.
    NoticeWindow *wrapped = nullptr;
    // Shows up to 50 more notices and stops at the first one whose y differs from the first row.
    for (int i = 0; i < 50 && !wrapped; ++i) {
        NoticeWindow *n = tips.show(QStringLiteral("提示"), QString::number(i));
        if (n->y() != first->y())
            wrapped = n;
    }
    QVERIFY(wrapped);
    // The new row starts back at the corner's x and does not go on from where the last row ended.
    QCOMPARE(wrapped->x(), first->x());
    // The whole wrapped notice sits above the first row, so rows grow upward from the bottom
    // corner.
    QVERIFY(wrapped->geometry().bottom() < first->y());
    QVERIFY(overlapFreeInside(tips.openNotices(), area));
}

void TestNoticeWindow::closedPlaceIsTakenAgain() {
    NoticeManager tips;
    NoticeWindow *first = tips.show(QStringLiteral("提示"), QStringLiteral("一"));
    NoticeWindow *second = tips.show(QStringLiteral("提示"), QStringLiteral("二"));
    NoticeWindow *third = tips.show(QStringLiteral("提示"), QStringLiteral("三"));
    const QRect firstPlace = first->geometry();
    const QRect secondPlace = second->geometry();
    const QRect thirdPlace = third->geometry();

    // Closing a notice takes it out of openNotices at once, and the other two keep their order.
    second->close();
    QCOMPARE(tips.openNotices(), (QList<NoticeWindow *>{first, third}));
    NoticeWindow *fourth = tips.show(QStringLiteral("提示"), QStringLiteral("四"));
    // The fourth notice fills the gap the second one left instead of going after the third, and
    // the others do not move.
    QCOMPARE(fourth->geometry(), secondPlace);
    QCOMPARE(first->geometry(), firstPlace);
    QCOMPARE(third->geometry(), thirdPlace);
}

void TestNoticeWindow::cornerFollowsTaskbar_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<Qt::Corner>("corner");
    // Each row gives a screen, its work area, and the corner that cornerFor must pick.
    const QRect full(0, 0, 1920, 1080);
    QTest::newRow("none") << full << full << Qt::BottomRightCorner;
    QTest::newRow("bottom") << full << QRect(0, 0, 1920, 1040) << Qt::BottomRightCorner;
    QTest::newRow("right") << full << QRect(0, 0, 1860, 1080) << Qt::BottomRightCorner;
    // A 60-pixel strip is missing on the left, so the notices go to the bottom-left corner.
    QTest::newRow("left") << full << QRect(60, 0, 1860, 1080) << Qt::BottomLeftCorner;
    // A strip at the top only moves the notices to the top-right corner.
    QTest::newRow("top") << full << QRect(0, 40, 1920, 1040) << Qt::TopRightCorner;
    // The top bar and a 70-pixel left strip: the left strip wins, and the corner is bottom left.
    QTest::newRow("top bar and left dock")
        << full << QRect(70, 27, 1850, 1053) << Qt::BottomLeftCorner;
    // The area ends at 27 + 1005 = 1032, above the screen's 1080, so with a bottom panel the
    // notices stay at the bottom right despite the top bar.
    QTest::newRow("top bar and bottom panel")
        << full << QRect(0, 27, 1920, 1005) << Qt::BottomRightCorner;
    // A second screen beside the first: only the difference counts.
    QTest::newRow("second screen, left")
        << QRect(1920, 0, 1280, 1024) << QRect(1968, 0, 1232, 1024) << Qt::BottomLeftCorner;
    // The same screen with nothing reserved keeps bottom right, so an x of 1920 by itself does not
    // count as a strip.
    QTest::newRow("second screen, none")
        << QRect(1920, 0, 1280, 1024) << QRect(1920, 0, 1280, 1024) << Qt::BottomRightCorner;
}

void TestNoticeWindow::cornerFollowsTaskbar() {
    QFETCH(QRect, screen);
    QFETCH(QRect, available);
    QFETCH(Qt::Corner, corner);
    // cornerFor is static and depends only on the two rectangles, so it can be tested without
    // showing any window.
    QCOMPARE(NoticeManager::cornerFor(screen, available), corner);
}

void TestNoticeWindow::closesAfterLifetime() {
    NoticeManager tips;
    // The default lifetime is 7000; with 100, the notice must be gone within the 3000 ms wait.
    QCOMPARE(tips.lifetime(), 7000);
    tips.setLifetime(100);
    // QPointer turns null when the window is deleted, so this checks that the notice is destroyed,
    // not merely hidden.
    QPointer<NoticeWindow> n = tips.show(QStringLiteral("提示"), QStringLiteral("一"));
    QVERIFY(n && n->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(n.isNull(), 3000);
    QVERIFY(tips.openNotices().isEmpty());
}

void TestNoticeWindow::rightClickClosesLeftClickDoesNot() {
    NoticeManager tips;
    QPointer<NoticeWindow> n = tips.show(QStringLiteral("提示"), QStringLiteral("一"));
    // Waits until the notice is on screen, because clicks sent before that could be lost.
    QVERIFY(QTest::qWaitForWindowExposed(n));

    // A left click must keep the notice; the short wait gives any close it might cause time to
    // happen.
    QTest::mouseClick(n, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::qWait(50);
    QVERIFY(n && n->isVisible());
    QCOMPARE(tips.openNotices().size(), 1);

    QTest::mouseClick(n, Qt::RightButton, {}, QPoint(20, 20));
    QVERIFY(n.isNull() || !n->isVisible());
    QVERIFY(tips.openNotices().isEmpty());
    QTRY_VERIFY(n.isNull());
}

void TestNoticeWindow::neverTakesFocus() {
    // An ordinary window with a line edit that has focus, to see whether a notice takes focus
    // away.
    QWidget window;
    auto *edit = new QLineEdit(&window);
    new QVBoxLayout(&window);
    window.layout()->addWidget(edit);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), edit);

    NoticeManager tips;
    NoticeWindow *n = tips.show(QStringLiteral("提示"), QStringLiteral("代码已复制到剪贴板"));
    QVERIFY(QTest::qWaitForWindowExposed(n));
    // Clicking the notice must not make it the active window or move keyboard focus.
    QTest::mouseClick(n, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::qWait(50);
    QCOMPARE(QApplication::activeWindow(), &window);
    QCOMPARE(QApplication::focusWidget(), edit);
}

QTEST_MAIN(TestNoticeWindow)
#include "tst_noticewindow.moc"
