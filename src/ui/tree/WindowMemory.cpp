// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowMemory.h"

#include "store/StoreError.h"
#include "store/tree/NotebookSettings.h"
#include "ui/UDM.h"
#include "ui/UFrmain.h"
#include "ui/UiLog.h"

#include <QSplitter>
#include <QTimer>

namespace {
const QString GeometryKey = QStringLiteral("main_window/geometry");
const QString SplitterKey = QStringLiteral("main_window/splitter");
const char *const ShownProperty = "quillboxShownLayout";

QByteArray layoutOf(TFrmain *window) {
    return window->saveGeometry() + '|' + window->cxSplitter1->saveState();
}
} // namespace

namespace WindowMemory {

void restore(TFrmain *window) {
    if (!DM || !DM->FDConnection1.connected())
        return;
    const NotebookSettings settings(DM->FDConnection1.db());
    const QByteArray geometry = settings.value(GeometryKey).toByteArray();
    if (!geometry.isEmpty())
        window->restoreGeometry(geometry);
    const QByteArray splitter = settings.value(SplitterKey).toByteArray();
    if (!splitter.isEmpty())
        window->cxSplitter1->restoreState(splitter);
    // The layout as first shown: a window the user left as it came is not
    // written back.
    QTimer::singleShot(0, window,
                       [window] { window->setProperty(ShownProperty, layoutOf(window)); });
}

void save(TFrmain *window) {
    if (!DM || !DM->FDConnection1.connected() || DM->readOnly())
        return;
    const QVariant shown = window->property(ShownProperty);
    if (!shown.isValid() || shown.toByteArray() == layoutOf(window))
        return;
    try {
        NotebookSettings settings(DM->FDConnection1.db());
        settings.setValue(GeometryKey, window->saveGeometry());
        settings.setValue(SplitterKey, window->cxSplitter1->saveState());
    } catch (const StoreError &e) {
        // Only the window's place is lost; the notes are not touched.
        qCWarning(lcUi).noquote() << "window not remembered:" << e.message();
    }
}

} // namespace WindowMemory
