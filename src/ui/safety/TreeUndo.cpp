// SPDX-License-Identifier: GPL-3.0-or-later
#include "TreeUndo.h"

#include <QAction>

// The stack is a member parented to this object; the action stays disabled until the stack's index
// first changes.
TreeUndo::TreeUndo(QObject *parent) : QObject(parent), m_stack(this) {
    m_action = new QAction(QStringLiteral("撤销"), this);
    m_action->setObjectName(QStringLiteral("EditUndo"));
    m_action->setShortcut(QKeySequence::Undo);
    m_action->setShortcutContext(Qt::WindowShortcut);
    m_action->setEnabled(false);
    connect(&m_stack, &QUndoStack::indexChanged, this, &TreeUndo::updateAction);
}

// The top is the command just below the stack's index; commands above it were already undone. The
// cast holds because push accepts only TreeCommand.
TreeCommand *TreeUndo::top() const {
    if (!m_stack.canUndo())
        return nullptr;
    return static_cast<TreeCommand *>(
        const_cast<QUndoCommand *>(m_stack.command(m_stack.index() - 1)));
}

void TreeUndo::push(TreeCommand *command) {
    m_stack.push(command);
}

void TreeUndo::undo() {
    // Invalid commands are stepped over by m_stack.undo(), which only moves the index. A valid one
    // that cannot revert, by returning false or throwing, stays on top.
    while (TreeCommand *command = top()) {
        // A change already taken back in the trash window is passed over.
        if (command->stillValid()) {
            if (command->revert()) // otherwise it stays on top
                m_stack.undo();
            return;
        }
        m_stack.undo();
    }
}

void TreeUndo::updateAction() {
    // The scan matches undo's choice: with index 3 and command 2 invalid, the action names command
    // 1.
    for (int i = m_stack.index() - 1; i >= 0; --i) {
        const auto *command = static_cast<const TreeCommand *>(m_stack.command(i));
        if (command->stillValid()) {
            m_action->setText(QStringLiteral("撤销") + command->text());
            m_action->setEnabled(true);
            return;
        }
    }
    m_action->setText(QStringLiteral("撤销"));
    m_action->setEnabled(false);
}

void TreeUndo::clear() {
    // updateAction is called directly, so the action returns to its plain, disabled state.
    m_stack.clear();
    updateAction();
}
