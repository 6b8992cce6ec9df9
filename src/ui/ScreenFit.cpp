// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenFit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace ScreenFit {

// Example: wanted (100,50) 800×600 in available (0,0) 1024×768 with minimum 200×100 keeps its
// size; left is min(100, 1024−800=224)=100 and top is min(50, 768−600=168)=50. A left of 500 would
// become 224. The +1 is needed because QRect::right() is left+width−1. When the minimum exceeds
// the work area, the min term drops below available.left() and the outer max puts the rectangle at
// the area's edge.
QRect fitted(const QRect &wanted, const QRect &available, const QSize &minimum) {
    const int width = std::max(std::min(wanted.width(), available.width()), minimum.width());
    const int height = std::max(std::min(wanted.height(), available.height()), minimum.height());
    const int left =
        std::max(available.left(), std::min(wanted.left(), available.right() + 1 - width));
    const int top =
        std::max(available.top(), std::min(wanted.top(), available.bottom() + 1 - height));
    return QRect(left, top, width, height);
}

QMargins frameMargins(const QWidget *window) {
    if (const QWindow *handle = window->windowHandle()) {
        const QMargins real = handle->frameMargins();
        if (!real.isNull())
            return real;
    }
    // Before the window manager has framed a window its frame is unknown.
    // Platforms without window managers draw none.
    const QString platform = QGuiApplication::platformName();
    // These two platforms draw no frames.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return {};
    // A frame already drawn around the main window is the best guess.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Only another window named "Frmain" whose frame is already known is used.
        if (w != window && w->objectName() == QLatin1String("Frmain") && w->windowHandle() &&
            !w->windowHandle()->frameMargins().isNull())
            return w->windowHandle()->frameMargins();
    }
    // Last guess: a 4-pixel border all round, plus 30 pixels of title bar on top.
    const int border = 4;
    return QMargins(border, 30 + border, border, border);
}

QScreen *mainScreen() {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("Frmain") && w->isVisible() && w->screen())
            return w->screen();
    }
    return QGuiApplication::primaryScreen();
}

void fit(QWidget *window, const QRect &available, const QMargins &frame) {
    // A window counts as fixed when its minimum and maximum sizes are equal.
    const bool fixed = window->minimumSize() == window->maximumSize();
    // A fixed window may give up its fixed size, down to what its layout needs.
    QSize least = window->minimumSizeHint();
    // For a fixed window the minimum size is its current size, so only the layout's hint bounds
    // it; otherwise it could never shrink.
    if (!fixed)
        least = least.expandedTo(window->minimumSize());
    least = least.expandedTo(QSize(1, 1));
    // Frame margins turn the client size into the frame size; pos() and move() already refer to
    // the frame's top left.
    const QSize margins(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QRect wanted(window->pos(), window->size() + margins);
    const QRect place = fitted(wanted, available, least + margins);
    // Back from the fitted frame size to the client size.
    const QSize client = place.size() - margins;
    if (client != window->size()) {
        if (fixed)
            window->setFixedSize(client);
        else
            window->resize(client);
    }
    window->move(place.topLeft());
}

void fit(QWidget *window) {
    const QMargins frame = frameMargins(window);
    const QSize margins(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QRect wanted(window->pos(), window->size() + margins);
    // The screen under the frame's centre, else the window's own screen, else the main screen;
    // with none, the window is left as it is.
    QScreen *screen = QGuiApplication::screenAt(wanted.center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        screen = mainScreen();
    if (screen)
        fit(window, screen->availableGeometry(), frame);
}

} // namespace ScreenFit
