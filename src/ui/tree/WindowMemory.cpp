// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowMemory.h"

#include "store/StoreError.h"
#include "store/tree/NotebookSettings.h"
#include "ui/UDM.h"
#include "ui/UiLog.h"

#include <QSplitter>
#include <QTimer>
#include <QWidget>

namespace {
// Remembers a window's geometry and splitter state in the notebook's own settings. restore applies
// whatever was stored, then on the next event-loop pass stamps the layout as shown onto the window
// as a property. save compares against that stamp and writes both keys only when the user changed
// something. save also does nothing when the notebook is disconnected or read-only.
const QString GeometryKey = QStringLiteral("main_window/geometry");
const QString SplitterKey = QStringLiteral("main_window/splitter");
const char *const ShownProperty = "quillboxShownLayout";

// Geometry and splitter state joined into one value, only ever compared for equality, never split
// apart again.
QByteArray layoutOf(QWidget *window, QSplitter *splitter) {
    return window->saveGeometry() + '|' + splitter->saveState();
}
} // namespace

namespace WindowMemory {

void restore(QWidget *window, QSplitter *splitter) {
    if (!DM || !DM->FDConnection1.connected())
        return;
    const NotebookSettings settings(DM->FDConnection1.db());
    const QByteArray geometry = settings.value(GeometryKey).toByteArray();
    if (!geometry.isEmpty())
        window->restoreGeometry(geometry);
    const QByteArray sizes = settings.value(SplitterKey).toByteArray();
    if (!sizes.isEmpty())
        splitter->restoreState(sizes);
    // The layout as first shown: a window the user left as it came is not
    // written back.
    QTimer::singleShot(0, window, [window, splitter] {
        window->setProperty(ShownProperty, layoutOf(window, splitter));
    });
}

void save(QWidget *window, QSplitter *splitter) {
    if (!DM || !DM->FDConnection1.connected() || DM->readOnly())
        return;
    const QVariant shown = window->property(ShownProperty);
    // No stamp means restore never ran or its timer has not fired yet, so nothing is written.
    if (!shown.isValid() || shown.toByteArray() == layoutOf(window, splitter))
        return;
    try {
        NotebookSettings settings(DM->FDConnection1.db());
        settings.setValue(GeometryKey, window->saveGeometry());
        settings.setValue(SplitterKey, splitter->saveState());
    } catch (const StoreError &e) {
        // Only the window's place is lost; the notes are not touched.
        qCWarning(lcUi).noquote() << "window not remembered:" << e.message();
    }
}

} // namespace WindowMemory
