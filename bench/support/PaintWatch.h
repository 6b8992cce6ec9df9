// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BenchCommon.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <stdexcept>

// Counts paint events of the widgets it watches.
class PaintWatch : public QObject {
public:
    void watch(QWidget *w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Runs the event loop until `watch` has seen a paint more than `before`.
inline void pumpUntilPainted(const PaintWatch &watch, int before, double limitMs = 10000) {
    const auto start = BenchCommon::Clock::now();
    while (watch.count <= before) {
        QApplication::processEvents();
        if (BenchCommon::msSince(start) > limitMs)
            throw std::runtime_error("the window was not painted in time");
    }
}
