// SPDX-License-Identifier: GPL-3.0-or-later
#include "TabLook.h"

#include <QTabBar>
#include <QTabWidget>

namespace TabLook {

void applyRounded(QTabWidget *tabs, const Shape &shape) {
    // Lengths in plain pixels: Qt scales them for the screen itself.
    auto px = [](int v) { return v; };
    const int frame = px(shape.frame);
    // The selected tab is open towards its page: it has no lower edge and
    // stands on the page's frame.
    tabs->setStyleSheet(
        QStringLiteral(
            "QTabWidget::tab-bar { left: %1px; }"
            "QTabWidget::pane { border: %2px solid #a0a0a0; top: -%2px; background: white; }"
            "QTabBar::tab { height: %3px; padding: 0 %4px; margin-right: %5px;"
            " border: %2px solid #a0a0a0; border-bottom: none;"
            " border-top-left-radius: %6px; border-top-right-radius: %6px;"
            " background: #ececec; color: #303030; }"
            "QTabBar::tab:last { margin-right: %7px; }"
            "QTabBar::tab:selected { background: white; color: black; }"
            "QTabBar::tab:!selected:hover { background: #f6f6f6; }")
            .arg(px(shape.leftOffset))
            .arg(frame)
            .arg(px(shape.height) - frame)
            .arg(px(shape.margin))
            .arg(px(shape.spacing))
            .arg(px(shape.radius))
            .arg(px(shape.rightOffset)));
    tabs->setTabsClosable(false);
    tabs->tabBar()->setDrawBase(false);
}

} // namespace TabLook
