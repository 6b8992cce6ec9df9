// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

// Windows keep their designed size and place where these fit the screen;
// where they do not, they are moved, and shrunk if they must, to lie wholly
// inside the screen's work area (the part that panels and task bars leave).
namespace ScreenFit {

// The frame rectangle `wanted`, moved and if need be shrunk to lie inside
// `available`, but never smaller than `minimum` (then it starts at the
// work area's top left corner and the rest hangs over).
QRect fitted(const QRect &wanted, const QRect &available, const QSize &minimum);

// The frame the window manager puts around `window`: the real one once it
// is known, else a generous guess on platforms that draw frames.
QMargins frameMargins(const QWidget *window);

// The screen that shows the main window, else the primary screen.
QScreen *mainScreen();

// Fits the frame of the top-level `window` into `available`, as framed by
// `frame`. A window of fixed size stays fixed, at its new size.
void fit(QWidget *window, const QRect &available, const QMargins &frame);
// ... into the work area of the screen that holds the window's centre.
void fit(QWidget *window);

} // namespace ScreenFit
