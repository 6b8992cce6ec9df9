// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

// What opening a notebook may need of the user: a question before the file
// is opened and a busy window while the tree's index is made. The windows
// provide it (OpeningWindows); the data module only asks through it, so
// it includes no window, and without it a notebook opens without a word.
class NotebookOpening {
public:
    virtual ~NotebookOpening() = default;
    // Before the notebook at `path` is opened; returns the text of a notice
    // to show once it is open, or empty.
    virtual QString beforeOpen(const QString &path) = 0;
    // A tick for the work of making the tree's index: it keeps a busy
    // window alive while that takes a while, and the window goes with it.
    virtual std::function<void()> busyTick() = 0;
};
