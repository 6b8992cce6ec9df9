// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// The coloured band across the top of the main window.
class HeaderBar : public QWidget {
    Q_OBJECT
public:
    explicit HeaderBar(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
