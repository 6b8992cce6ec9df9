// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NotebookOpening.h"

// The windows a notebook's opening may show: an Access notebook's offer of
// conversion, and the busy window while the tree's index is made.
class OpeningWindows : public NotebookOpening {
public:
    QString beforeOpen(const QString &path) override;
    std::function<void()> busyTick() override;
};
