// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QLabel>

// A label that shows an icon at its own size, drawn afresh for the screen's
// scale so that it stays sharp at 150 % as at 100 %.
class IconLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QIcon icon READ icon WRITE setIcon)
public:
    explicit IconLabel(QWidget *parent = nullptr);

    QIcon icon() const { return m_icon; }
    void setIcon(const QIcon &icon);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();

    QIcon m_icon;
};
