// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>
#include <QList>

class CodeEditor;
class QAction;
class QToolBar;
class QToolButton;

// The strip of five buttons over a code editor: cut, copy, paste, save and
// remove blank lines. A block 45 px wide comes first, then a holder with the
// tool bar; the owner names the parts and chooses the actions.
class EditorToolStrip : public QFrame {
    Q_OBJECT
public:
    explicit EditorToolStrip(QWidget *parent = nullptr);

    // Makes one button per action, named ToolButton<firstNumber> onwards,
    // on a tool bar named `barName`.
    void setActions(const QList<QAction *> &actions, const QString &barName, int firstNumber);

    QFrame *spacer() const { return m_spacer; }
    QFrame *holder() const { return m_holder; }
    QToolBar *toolBar() const { return m_bar; }
    QToolButton *button(int index) const { return m_buttons.value(index); }
    const QList<QToolButton *> &buttons() const { return m_buttons; }

private:
    QFrame *m_spacer;
    QFrame *m_holder;
    QToolBar *m_bar;
    QList<QToolButton *> m_buttons;
};

// The clipboard commands both windows offer over their shown editor; none
// when no editor is shown.
namespace EditorCommands {
void cut(CodeEditor *editor);
void copy(CodeEditor *editor);
void paste(CodeEditor *editor);
} // namespace EditorCommands
