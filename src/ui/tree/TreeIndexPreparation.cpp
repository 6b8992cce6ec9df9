// SPDX-License-Identifier: GPL-3.0-or-later
#include "TreeIndexPreparation.h"

#include "store/NoteColumns.h"
#include "store/tree/TreeIndex.h"
#include "ui/widgets/ProgressWindow.h"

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

void ensure(const QSqlDatabase &db, bool readOnly) {
    if (readOnly)
        return;
    ProgressWindow busy(nullptr, Label, busyWindow());
    TreeIndex::ensure(db, NoteColumns::Table, [&busy] { busy.tick(); });
}

void repair(const QSqlDatabase &db, bool readOnly) {
    if (readOnly)
        return;
    ProgressWindow busy(nullptr, Label, busyWindow());
    TreeIndex::rebuild(db, NoteColumns::Table, [&busy] { busy.tick(); });
}

} // namespace TreeIndexPreparation
