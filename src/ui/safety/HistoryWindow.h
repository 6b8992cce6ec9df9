// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/safety/History.h"

#include <QDialog>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// The versions of one article ("历史版本"), newest first with time, field
// and size. A chosen version shows beside today's text with the changed
// lines marked; "恢复此版本" writes it back as a normal save, which keeps
// today's text as a version in turn. On a read-only notebook it only shows.
class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    HistoryWindow(QWidget *parent, qint64 nodeId);

    QTreeWidget *VersionList;
    QPlainTextEdit *VersionText; // the chosen version, its removed lines marked
    QPlainTextEdit *CurrentText; // today's text, its new lines marked
    QLabel *DiffSummary;
    QPushButton *RestoreButton;

    qint64 nodeId() const { return m_nodeId; }
    void reload();
    void showSelected();
    void restoreSelected();

    // The name a field goes by in the window.
    static QString fieldName(const QString &column);

private:
    const HistoryVersion *selected() const;

    qint64 m_nodeId;
    std::vector<HistoryVersion> m_versions;
};
