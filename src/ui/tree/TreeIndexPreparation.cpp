// SPDX-License-Identifier: GPL-3.0-or-later
#include "TreeIndexPreparation.h"

#include "ui/widgets/ProgressWindow.h"

#include <memory>

namespace TreeIndexPreparation {

namespace {
// A busy window once the work has run for half a second, kept painted while
// SQLite works; the program's own windows may not exist yet.
ProgressWindow::Options busyWindow() {
    ProgressWindow::Options options;
    options.objectName = QStringLiteral("treeIndexProgress");
    options.delayMs = 500;
    options.cancellable = false;
    options.blocksOthers = false;
    options.takesInput = false;
    return options;
}
const QString Label = QStringLiteral("正在为目录树建立索引，只需这一次，请稍候……");
} // namespace

std::function<void()> busyTick() {
    auto busy = std::make_shared<ProgressWindow>(nullptr, Label, busyWindow());
    return [busy] { busy->tick(); };
}

} // namespace TreeIndexPreparation
