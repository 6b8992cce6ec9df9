// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorToolStrip.h"

#include "CodeEditor.h"

#include <QAction>
#include <QBoxLayout>
#include <QToolBar>
#include <QToolButton>

EditorToolStrip::EditorToolStrip(QWidget *parent) : QFrame(parent) {
    setFixedHeight(27);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_spacer = new QFrame(this);
    // The 45 px block comes before the tool bar, which sits in the holder to its right.
    m_spacer->setFixedWidth(45);
    m_holder = new QFrame(this);
    auto *holderRow = new QHBoxLayout(m_holder);
    holderRow->setContentsMargins(0, 0, 0, 0);
    m_bar = new QToolBar(m_holder);
    m_bar->setIconSize(QSize(16, 16));
    m_bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_bar->setMovable(false);
    m_bar->setFloatable(false);
    holderRow->addWidget(m_bar);
    // The stretch keeps the tool bar at the holder's left end.
    holderRow->addStretch(1);
    row->addWidget(m_spacer);
    row->addWidget(m_holder, 1);
}

void EditorToolStrip::setActions(const QList<QAction *> &actions, const QString &barName,
                                 int firstNumber) {
    m_bar->setObjectName(barName);
    for (QAction *action : actions) {
        auto *b = new QToolButton(m_bar);
        // Numbers carry on from the buttons already made, so a second call goes on counting: with
        // firstNumber 10 and two buttons made, the next is ToolButton12.
        b->setObjectName(QStringLiteral("ToolButton%1").arg(firstNumber + m_buttons.size()));
        b->setDefaultAction(action);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setAutoRaise(true);
        m_bar->addWidget(b);
        m_buttons << b;
    }
}

namespace EditorCommands {
// With no editor shown, each command does nothing.
void cut(CodeEditor *editor) {
    if (editor)
        editor->cut();
}
void copy(CodeEditor *editor) {
    if (editor)
        editor->copy();
}
void paste(CodeEditor *editor) {
    if (editor)
        editor->paste();
}
} // namespace EditorCommands
