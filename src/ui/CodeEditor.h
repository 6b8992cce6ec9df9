// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <Qsci/qsciscintilla.h>

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <utility>

// The source-code editor of the main window and of the article dialog.
//
// Two kinds of change reach the text: the user's (typing, cutting, pasting,
// dropping, undo, redo), which emit userEdited() and mark their lines in the
// modification bar, and the program's (loading an article, removing lines),
// which do neither and leave no undo history behind.
class CodeEditor : public QsciScintilla {
    Q_OBJECT

public:
    explicit CodeEditor(QWidget *parent = nullptr);

    // Object Pascal highlighting and the code font, shared by every editor of
    // the program so that they all look alike.
    static void applyHighlighting(QsciScintilla *editor);
    static QFont codeFont();
    static QFont gutterFont();

    QString wholeText() const;
    // Loads a text: no userEdited(), no undo history, no modification marks,
    // and the modified flag stays as it was.
    void setWholeText(const QString &text);

    // The document counts as modified when Scintilla says so or when the
    // program changed it in a way Scintilla's save point cannot express.
    bool isModifiedFlag() const;
    void setModifiedFlag(bool on);
    // Takes the current text as the saved one.
    void markSaved();

    int lineCount() const;
    QString lineText(int index) const; // without the line break
    // Removes a line with its line break, outside the undo history. False
    // when nothing was removed: an empty document still counts one line.
    bool deleteLine(int index);
    // Removes every blank line; returns how many went.
    int deleteBlankLines();
    static bool isBlankLine(const QString &line);

    // Lines the user typed do not keep trailing blanks: a line loses them
    // when the caret leaves it. The caret's own line is trimmed here, just
    // before its text is saved. Loaded text is never touched.
    void trimTypedLines();

    void setLocked(bool locked);
    bool isLocked() const;
    void selectWhole();

    // The marker number of the modification bar (for markersAtLine()).
    static constexpr int ChangeMarker = 0;
    // An invisible marker on the lines the user has typed into.
    static constexpr int TypedMarker = 1;
    // The indicator that paints floating-point numbers in their own colour.
    static constexpr int FloatIndicator = 8;
    static QColor floatColor();

signals:
    void userEdited();

protected:
    // The editor's own menu, in the program's language.
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class ProgramChange;

    void onModified(int position, int modificationType, const char *text, int length,
                    int linesAdded, int line, int foldNow, int foldPrev, int token,
                    int annotationLinesAdded);
    void fitGutter();
    void caretMayHaveLeftLine();
    void trimTypedLinesExcept(int keptLine);
    void markFloats();
    void showLockedLook(bool locked);

    bool m_forcedModified = false;
    bool m_trimming = false;
    QList<std::pair<long, long>> m_floats; // start and length, last painted
    long m_floatStart = 0;
    long m_floatEnd = 0;
    int m_caretLine = 0;
    int m_gutterDigits = 0;
};
