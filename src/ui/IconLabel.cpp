// SPDX-License-Identifier: GPL-3.0-or-later
#include "IconLabel.h"

IconLabel::IconLabel(QWidget *parent) : QLabel(parent) {}

void IconLabel::setIcon(const QIcon &icon) {
    m_icon = icon;
    render();
}

void IconLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    render();
}

void IconLabel::render() {
    // Draws a fresh pixmap at the current size and device pixel ratio; a null icon clears the
    // picture.
    setPixmap(m_icon.isNull() ? QPixmap() : m_icon.pixmap(size(), devicePixelRatioF()));
}
