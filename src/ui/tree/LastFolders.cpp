// SPDX-License-Identifier: GPL-3.0-or-later
#include "LastFolders.h"

#include "store/StoreError.h"
#include "store/tree/NotebookSettings.h"
#include "ui/UDM.h"
#include "ui/UiLog.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Each use is kept under its own settings key; a value outside the switch gives an empty key.
QString keyOf(LastFolders::Use use) {
    switch (use) {
    case LastFolders::Use::Export:
        return QStringLiteral("folders/export");
    case LastFolders::Use::Import:
        return QStringLiteral("folders/import");
    case LastFolders::Use::AccessImport:
        return QStringLiteral("folders/access_import");
    }
    return {};
}

// A notebook counts as open only when the data module exists and its connection is connected.
bool notebookOpen() {
    return DM && DM->FDConnection1.connected();
}

} // namespace

namespace LastFolders {

QString startIn(Use use) {
    if (!notebookOpen())
        return {};
    const QString folder = NotebookSettings(DM->FDConnection1.db()).value(keyOf(use)).toString();
    // A folder moved or removed since: the chooser starts where it always did.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void rememberFolder(Use use, const QString &folder) {
    if (folder.isEmpty() || !notebookOpen() || DM->readOnly())
        return;
    // The path is stored absolute and cleaned, so "x/../y" and "y" resolve to the same text and
    // compare equal below.
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    try {
        NotebookSettings settings(DM->FDConnection1.db());
        // Rewriting only on a change keeps a repeated choice from writing to the file.
        if (settings.value(keyOf(use)).toString() != absolute)
            settings.setValue(keyOf(use), absolute);
    } catch (const StoreError &e) {
        // Only the chooser's start is lost; the export or import goes on.
        qCWarning(lcUi).noquote() << "folder not remembered:" << e.message();
    }
}

// An empty file name is ignored; otherwise the folder holding the file is kept, so "C:/out/a.html"
// keeps "C:/out".
void rememberFileFolder(Use use, const QString &file) {
    if (!file.isEmpty())
        rememberFolder(use, QFileInfo(file).absolutePath());
}

} // namespace LastFolders
