// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeaderBar.h"

#include <QPainter>

HeaderBar::HeaderBar(QWidget *parent) : QWidget(parent) {}

void HeaderBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // Fills the whole widget with one solid blue, whatever region the event asks to repaint.
    p.fillRect(rect(), QColor(0, 128, 255));
}
