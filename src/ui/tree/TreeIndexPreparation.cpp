// SPDX-License-Identifier: GPL-3.0-or-later
#include "TreeIndexPreparation.h"

#include "store/NoteColumns.h"
#include "store/tree/TreeIndex.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <memory>

namespace TreeIndexPreparation {

namespace {
// Shows a busy window once the work has run for half a second, and keeps it
// painted while SQLite works.
class BusyWindow {
public:
    BusyWindow() { m_clock.start(); }
    TreeIndex::Tick tick() {
        return [this] {
            if (!m_dialog && m_clock.elapsed() >= 500) {
                m_dialog = std::make_unique<QProgressDialog>(
                    QStringLiteral("正在为目录树建立索引，只需这一次，请稍候……"), QString(), 0, 0);
                m_dialog->setObjectName(QStringLiteral("treeIndexProgress"));
                m_dialog->setWindowTitle(QStringLiteral("提示"));
                m_dialog->setCancelButton(nullptr);
                m_dialog->setMinimumDuration(0);
                m_dialog->show();
            }
            if (m_dialog) {
                m_dialog->setValue(0);
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
        };
    }

private:
    QElapsedTimer m_clock;
    std::unique_ptr<QProgressDialog> m_dialog;
};
} // namespace

void ensure(const QSqlDatabase &db, bool readOnly) {
    if (readOnly)
        return;
    BusyWindow busy;
    TreeIndex::ensure(db, NoteColumns::Table, busy.tick());
}

void repair(const QSqlDatabase &db, bool readOnly) {
    if (readOnly)
        return;
    BusyWindow busy;
    TreeIndex::rebuild(db, NoteColumns::Table, busy.tick());
}

} // namespace TreeIndexPreparation
