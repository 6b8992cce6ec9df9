// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QUndoCommand>
#include <QUndoStack>

class QAction;

// One change of the tree that can be taken back. The change itself is made
// before the command is pushed; revert() takes it back. It returns false
// when the user is told why it cannot be done now, and throws StoreError
// when the file refuses; either way the command stays where it is.
class TreeCommand : public QUndoCommand {
public:
    explicit TreeCommand(const QString &text) { setText(text); }
    // False once the change can no longer be taken back from here (its
    // rows were restored or removed for good in the trash window).
    virtual bool stillValid() const = 0;
    virtual bool revert() = 0;
    // The stack only keeps the order; the work is done by revert().
    void undo() override {}
    void redo() override {}
};

// The tree changes of this session, newest on top, behind the `EditUndo`
// action (Ctrl+Z in the main window). An editor or a text box with the
// focus keeps Ctrl+Z for its own text.
class TreeUndo : public QObject {
    Q_OBJECT
public:
    explicit TreeUndo(QObject *parent = nullptr);

    QAction *action() const { return m_action; }
    void push(TreeCommand *command);
    // Takes back the newest change that can still be taken back.
    void undo();
    // Says on the action what Ctrl+Z would take back.
    void updateAction();
    int count() const { return m_stack.index(); }
    // Forgets every change: they were made to a notebook that has since been
    // replaced, and their keys may name other rows now.
    void clear();

private:
    TreeCommand *top() const;

    QUndoStack m_stack;
    QAction *m_action = nullptr;
};
