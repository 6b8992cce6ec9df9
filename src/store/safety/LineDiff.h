// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// A line diff of two texts, for showing them side by side: which lines of
// the old text are gone and which lines of the new one are new.
struct LineDiff {
    QStringList oldLines, newLines;
    std::vector<bool> removed; // per old line
    std::vector<bool> added;   // per new line
    int removedCount = 0, addedCount = 0;

    static LineDiff compare(const QString &oldText, const QString &newText);
};
