// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

// The window of a long piece of work that runs on this thread. It appears
// only once the work has taken a moment, keeps the program's windows
// painting while it runs, and, unless told otherwise, blocks the other
// windows so that nothing else writes in between. Every long operation of
// the program shows its progress through one of these.
class ProgressWindow {
public:
    struct Options {
        QString objectName;
        int delayMs = 400;        // how long the work runs before the window shows
        bool cancellable = true;  // a 取消 button, and step() answers false once pressed
        bool blocksOthers = true; // application-modal while it shows
        bool takesInput = true;   // false: only painting goes on, no clicks or keys
        QString finishing;        // the label once every item is done, while the work is stored
    };

    ProgressWindow(QWidget *parent, const QString &label, const Options &options);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow &) = delete;
    ProgressWindow &operator=(const ProgressWindow &) = delete;

    // `done` of `total` items (0 of 0 while the count is not known yet);
    // false once the user has cancelled. Painting a bar costs more than a
    // small item, so the window follows a few times a second, the first
    // and the last step always.
    bool step(qint64 done, qint64 total);
    // The same as a callback for the store's work.
    std::function<bool(int, int)> callback();
    // Work without a count: keeps the window alive.
    void tick();
    void setLabel(const QString &label);
    bool cancelled() const;

private:
    void showWhenDue();
    void pump();

    QWidget *m_parent;
    QString m_label;
    Options m_options;
    std::unique_ptr<QProgressDialog> m_dialog;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
};
