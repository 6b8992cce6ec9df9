// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpeningWindows.h"

#include "access/AccessCommands.h"
#include "tree/TreeIndexPreparation.h"

// Hands back whatever the Access commands' offer of conversion returns for this path.
QString OpeningWindows::beforeOpen(const QString &path) {
    return AccessCommands::offerConversion(path);
}

// Returns the tree index preparation's own tick function, unchanged.
std::function<void()> OpeningWindows::busyTick() {
    return TreeIndexPreparation::busyTick();
}
