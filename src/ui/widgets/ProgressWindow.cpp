// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgressWindow.h"

#include <QApplication>
#include <QProgressDialog>

ProgressWindow::ProgressWindow(QWidget *parent, const QString &label, const Options &options)
    : m_parent(parent), m_label(label), m_options(options) {
    m_clock.start();
    // A window that takes input is made at once, so that QProgressDialog's
    // own delay decides when it shows and a press of 取消 is never missed.
    if (m_options.takesInput) {
        m_dialog = std::make_unique<QProgressDialog>(
            label, m_options.cancellable ? QStringLiteral("取消") : QString(), 0, 0, parent);
        if (!m_options.cancellable)
            m_dialog->setCancelButton(nullptr);
        m_dialog->setObjectName(m_options.objectName);
        m_dialog->setWindowTitle(QStringLiteral("提示"));
        if (m_options.blocksOthers)
            m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(m_options.delayMs);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setMinimumWidth(360);
    }
}

ProgressWindow::~ProgressWindow() = default;

// A window that takes no input is made only when it is due: until then the
// work goes on without a single event being processed.
void ProgressWindow::showWhenDue() {
    if (m_dialog || m_clock.elapsed() < m_options.delayMs)
        return;
    m_dialog = std::make_unique<QProgressDialog>(m_label, QString(), 0, 0, m_parent);
    m_dialog->setObjectName(m_options.objectName);
    m_dialog->setWindowTitle(QStringLiteral("提示"));
    m_dialog->setCancelButton(nullptr);
    if (m_options.blocksOthers)
        m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setMinimumDuration(0);
    m_dialog->show();
}

void ProgressWindow::pump() {
    QApplication::processEvents(m_options.takesInput ? QEventLoop::AllEvents
                                                     : QEventLoop::ExcludeUserInputEvents);
}

bool ProgressWindow::step(qint64 done, qint64 total) {
    const bool last = total > 0 && done == total;
    if (m_last < 0 || last || m_clock.elapsed() - m_last >= 40) {
        m_last = m_clock.elapsed();
        showWhenDue();
        if (m_dialog) {
            if (m_dialog->maximum() != total)
                m_dialog->setMaximum(int(total));
            m_dialog->setValue(int(done));
            if (last && !m_options.finishing.isEmpty())
                m_dialog->setLabelText(m_options.finishing);
        }
        pump();
    }
    return !cancelled();
}

std::function<bool(int, int)> ProgressWindow::callback() {
    return [this](int done, int total) { return step(done, total); };
}

void ProgressWindow::tick() {
    step(0, 0);
}

void ProgressWindow::setLabel(const QString &label) {
    m_label = label;
    if (m_dialog)
        m_dialog->setLabelText(label);
}

bool ProgressWindow::cancelled() const {
    return m_dialog && m_dialog->wasCanceled();
}
