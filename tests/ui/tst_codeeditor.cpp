// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CodeEditor.h"

#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <Qsci/qscilexer.h>
#include <Qsci/qscilexerpascal.h>

namespace {

// An editor on screen with the keyboard focus, so key clicks act as typing.
struct ShownEditor {
    CodeEditor editor;
    // Showing the widget at a fixed size gives it a real window, and the focus lets the key clicks
    // below reach it as typing.
    ShownEditor() {
        editor.resize(400, 300);
        editor.show();
        editor.setFocus();
    }
    // Moves the caret to the zero-based line and index, then sends each character of keys as its
    // own key click, so every character goes through the typing path and the undo history rather
    // than a programmatic insert.
    void typeAt(int line, int index, const QString &keys) {
        editor.setCursorPosition(line, index);
        QTest::keyClicks(&editor, keys);
    }
};

} // namespace

// Each private slot is one QtTest case, and a slot ending in _data supplies the rows for the case
// of the same name without that suffix.
class TestCodeEditor : public QObject {
    Q_OBJECT

private slots:
    void loadingKeepsFlagAndHistoryGoes_data();
    void loadingKeepsFlagAndHistoryGoes();
    void typingRaisesFlagAndUndoLowersIt();
    void onlyTextsOfUsualLengthAreWrapped();
    void deleteLine_data();
    void deleteLine();
    void deleteBlankLines_data();
    void deleteBlankLines();
    void undoAfterDeleteLineKeepsLineGone();
    void lockedEditorOnlyCopies();
    void everyStyleUsesFixedPitchFont();
    void enterKeepsLoadedLineBreaks_data();
    void enterKeepsLoadedLineBreaks();
    void changeBarMarksTypedLines();
    void gutterGrowsWithLineCount();
    void typedLinesLoseTrailingBlanks_data();
    void typedLinesLoseTrailingBlanks();
    void floatingPointNumbersAreRed_data();
    void floatingPointNumbersAreRed();
};

// The before column says how the flag is set ahead of the second load: empty leaves it alone,
// "type" types one character and "force" sets it directly; expected is the flag value every later
// check in the row demands.
void TestCodeEditor::loadingKeepsFlagAndHistoryGoes_data() {
    QTest::addColumn<QString>("before"); // how the flag came to be
    QTest::addColumn<bool>("expected");
    QTest::newRow("clean") << "" << false;
    QTest::newRow("typed") << "type" << true;
    QTest::newRow("forced") << "force" << true;
}

void TestCodeEditor::loadingKeepsFlagAndHistoryGoes() {
    QFETCH(QString, before);
    QFETCH(bool, expected);
    ShownEditor shown;
    CodeEditor &e = shown.editor;
    e.setWholeText(QStringLiteral("old article"));
    if (before == QLatin1String("type"))
        shown.typeAt(0, 0, QStringLiteral("x"));
    else if (before == QLatin1String("force"))
        e.setModifiedFlag(true);
    // The flag is checked once before the reload, so a failure after it can only come from
    // setWholeText.
    QCOMPARE(e.isModifiedFlag(), expected);

    // The spies are made only now, so they count nothing but what the reload and the steps after
    // it emit.
    QSignalSpy edited(&e, &CodeEditor::userEdited);
    QSignalSpy changed(&e, &QsciScintilla::textChanged);
    // The reload must keep the flag as it was, emit neither userEdited nor textChanged, and leave
    // no undo history, so the undo that follows finds nothing and the text stays.
    e.setWholeText(QStringLiteral("new article"));
    QCOMPARE(e.isModifiedFlag(), expected);
    QCOMPARE(edited.count(), 0);
    QCOMPARE(changed.count(), 0);

    QVERIFY(!e.isUndoAvailable());
    e.undo();
    QCOMPARE(e.wholeText(), QStringLiteral("new article"));

    // Scintilla takes the loaded text as unmodified; undoing back to it must
    // not lose a flag that was raised before.
    shown.typeAt(0, 0, QStringLiteral("y"));
    e.undo();
    QCOMPARE(e.wholeText(), QStringLiteral("new article"));
    QCOMPARE(e.isModifiedFlag(), expected);
}

// Wrapping a very long text would keep the editor busy for minutes; such a
// text is shown with long lines, edits as any other, and the next article
// of usual length is wrapped again.
void TestCodeEditor::onlyTextsOfUsualLengthAreWrapped() {
    ShownEditor shown;
    CodeEditor &e = shown.editor;
    QString huge;
    // The loop stops at the first size of at least 600 * 1024 = 614400 characters; each line is 43
    // characters, so 14289 lines make 614427.
    while (huge.size() < 600 * 1024)
        huge += QStringLiteral("x := x + 1; // a line of code as any other\n");
    e.setWholeText(huge);
    // The huge text must be shown unwrapped, yet its load still leaves no undo history, as a short
    // one does.
    QCOMPARE(e.wrapMode(), QsciScintilla::WrapNone);
    QVERIFY(!e.isUndoAvailable());
    shown.typeAt(1, 0, QStringLiteral("y"));
    QVERIFY(e.isModifiedFlag());
    // markersAtLine returns a bit mask, and the bit at ChangeMarker tells whether the typed line
    // carries the change bar.
    QVERIFY(e.markersAtLine(1) & (1 << CodeEditor::ChangeMarker));
    e.undo();
    // One undo restores the whole huge text exactly, so the single typed character was one undo
    // step.
    QCOMPARE(e.wholeText(), huge);

    e.setWholeText(QStringLiteral("short"));
    // A later load of usual length turns word wrap back on, so the unwrapped mode lasts only for
    // the huge text.
    QCOMPARE(e.wrapMode(), QsciScintilla::WrapWord);
}

void TestCodeEditor::typingRaisesFlagAndUndoLowersIt() {
    ShownEditor shown;
    CodeEditor &e = shown.editor;
    e.setWholeText(QStringLiteral("begin\nend;"));
    QSignalSpy edited(&e, &CodeEditor::userEdited);

    // Index 5 is the end of "begin", so the x is appended to that line.
    shown.typeAt(0, 5, QStringLiteral("x"));
    QCOMPARE(e.wholeText(), QStringLiteral("beginx\nend;"));
    QVERIFY(e.isModifiedFlag());
    QCOMPARE(edited.count(), 1);

    // A new save point in the middle of the history: undo back to it is clean.
    e.setModifiedFlag(false);
    shown.typeAt(1, 0, QStringLiteral("y"));
    QVERIFY(e.isModifiedFlag());
    e.undo();
    QVERIFY(!e.isModifiedFlag());
    // The three signals are typing x, typing y and the undo; the redo comes after this count.
    QCOMPARE(edited.count(), 3); // undo is the user's edit too
    e.redo();
    QVERIFY(e.isModifiedFlag());

    // A forced flag survives returning to the save point.
    e.undo();
    // The flag is forced up while the text is at the save point; typing z and undoing back to that
    // point must leave it up.
    e.setModifiedFlag(true);
    shown.typeAt(1, 0, QStringLiteral("z"));
    e.undo();
    QVERIFY(e.isModifiedFlag());
}

// The index is a zero-based line; the return value and the flag are both expected to be true
// exactly when expected differs from text, so rows that leave the text alone expect false.
void TestCodeEditor::deleteLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");
    QTest::newRow("middle") << "a\nb\nc" << 1 << "a\nc";
    QTest::newRow("first") << "a\nb" << 0 << "b";
    // Removing the last line also removes the break before it, so "a\nb" becomes "a" and not
    // "a\n".
    QTest::newRow("last takes the break before it") << "a\nb" << 1 << "a";
    // Both characters of the CRLF break before the last line go with it.
    QTest::newRow("last of CRLF text") << "a\r\nb\r\nc" << 2 << "a\r\nb";
    QTest::newRow("only line") << "abc" << 0 << "";
    // "a\n" has two lines, the second empty; deleting that one leaves "a".
    QTest::newRow("trailing empty line") << "a\n" << 1 << "a";
    QTest::newRow("out of range") << "a\nb" << 2 << "a\nb";
    QTest::newRow("empty document") << "" << 0 << "";
}

void TestCodeEditor::deleteLine() {
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(QString, expected);
    // The editor is not shown here: deleteLine works on the text alone.
    CodeEditor e;
    e.setWholeText(text);
    QSignalSpy edited(&e, &CodeEditor::userEdited);
    QCOMPARE(e.deleteLine(index), expected != text);
    QCOMPARE(e.wholeText(), expected);
    QCOMPARE(e.isModifiedFlag(), expected != text);
    // A removal by the program raises the flag when it changes the text, yet it emits no
    // userEdited and leaves no undo step.
    QCOMPARE(edited.count(), 0);
    QVERIFY(!e.isUndoAvailable());
}

void TestCodeEditor::deleteBlankLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The deleted column is the count deleteBlankLines returns, the number of lines it removed.
    QTest::addColumn<int>("deleted");
    // The five lines are "a", "", "  ", "b" and "\t"; three blank ones go, and the last of them
    // takes the break before it, leaving "a\nb".
    QTest::newRow("five lines") << "a\n\n  \nb\n\t"
                                << "a\nb" << 3;
    // The control characters 0x01 and 0x1f together with a space make one blank line, removed like
    // any other.
    QTest::newRow("control characters are blank") << "a\n\x01\x1f \nb"
                                                  << "a\nb" << 1;
    // The line holding U+3000 stays; the only line removed is the empty one after it, and with it
    // goes the break before it.
    QTest::newRow("ideographic space is not")
        << QStringLiteral("a\n\u3000\n") << QStringLiteral("a\n\u3000") << 1;
    // The lines are "a", " ", "", "b" and the empty one after the final break, so three go and the
    // result has no trailing CRLF.
    QTest::newRow("CRLF") << "a\r\n \r\n\r\nb\r\n"
                          << "a\r\nb" << 3;
    // " ", "\t" and the empty line after the last break make three; all go and the text is empty.
    QTest::newRow("all blank") << " \n\t\n"
                               << "" << 3;
    // An empty document counts as nothing removed, though Scintilla shows it as one empty line.
    QTest::newRow("empty") << ""
                           << "" << 0;
    QTest::newRow("none blank") << "a\nb"
                                << "a\nb" << 0;
}

void TestCodeEditor::deleteBlankLines() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(int, deleted);
    CodeEditor e;
    e.setWholeText(text);
    QCOMPARE(e.deleteBlankLines(), deleted);
    QCOMPARE(e.wholeText(), expected);
    // The flag goes up only when at least one line was removed.
    QCOMPARE(e.isModifiedFlag(), deleted > 0);
}

void TestCodeEditor::undoAfterDeleteLineKeepsLineGone() {
    ShownEditor shown;
    CodeEditor &e = shown.editor;
    e.setWholeText(QStringLiteral("one\ntwo\nthree\nfour"));
    shown.typeAt(0, 0, QStringLiteral("x")); // history from before the removal
    e.deleteLine(1);
    shown.typeAt(2, 4, QStringLiteral("y")); // an edit after the removed line
    // The first undo takes back the y; the removal left no step, and the x typed before it is
    // expected to stay, so the removed line never comes back and the flag stays up.
    e.undo();
    e.undo();
    QCOMPARE(e.wholeText(), QStringLiteral("xone\nthree\nfour"));
    QVERIFY(e.isModifiedFlag());
}

void TestCodeEditor::lockedEditorOnlyCopies() {
    ShownEditor shown;
    CodeEditor &e = shown.editor;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The lock is set before loading: setWholeText and deleteLine below still change the text
    // while it holds.
    e.setLocked(true);
    QVERIFY(e.isLocked());
    // The program's own changes still go through.
    e.setWholeText(QStringLiteral("gone\nlocked text"));
    e.deleteLine(0);
    // Lowering the flag here lets the checks below tell whether any user action raised it again.
    e.setModifiedFlag(false);
    QSignalSpy edited(&e, &CodeEditor::userEdited);

    clipboard->setText(QStringLiteral("pasted"));
    e.selectWhole();
    e.paste();
    e.cut();
    shown.typeAt(0, 0, QStringLiteral("q"));
    // Paste, cut and typing all change nothing, and the clipboard still holds "pasted", so the cut
    // put nothing there either.
    QCOMPARE(e.wholeText(), QStringLiteral("locked text"));
    QCOMPARE(clipboard->text(), QStringLiteral("pasted"));
    QCOMPARE(edited.count(), 0);
    QVERIFY(!e.isModifiedFlag());

    e.selectWhole();
    // Copying is the one clipboard action left to a locked editor.
    e.copy();
    QCOMPARE(clipboard->text(), QStringLiteral("locked text"));

    // It looks locked too: greyed paper, no caret.
    const auto paper = [&e](int style) {
        // SCI_STYLEGETBACK returns the background colour of one style as a number.
        return e.SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK, style);
    };
    // 0xffffff is white in either byte order, so it compares with Scintilla's value without
    // conversion.
    const long white = 0xffffff;
    QVERIFY(paper(QsciScintillaBase::STYLE_DEFAULT) != white);
    QVERIFY(paper(QsciLexerPascal::Keyword) != white);
    // A caret width of 0 leaves no caret drawn.
    QCOMPARE(e.SendScintilla(QsciScintillaBase::SCI_GETCARETWIDTH), 0L);

    // Unlocking must bring back white paper on both styles and a visible caret, and paste works
    // again.
    e.setLocked(false);
    QCOMPARE(paper(QsciScintillaBase::STYLE_DEFAULT), white);
    QCOMPARE(paper(QsciLexerPascal::Keyword), white);
    QVERIFY(e.SendScintilla(QsciScintillaBase::SCI_GETCARETWIDTH) > 0);
    clipboard->setText(QStringLiteral("pasted"));
    e.selectWhole();
    e.paste();
    QCOMPARE(e.wholeText(), QStringLiteral("pasted"));
    QVERIFY(edited.count() > 0);
}

void TestCodeEditor::everyStyleUsesFixedPitchFont() {
    CodeEditor e;
    // Latin-1 bytes, since SCI_STYLEGETFONT writes the font name as a byte string.
    const QByteArray family = CodeEditor::codeFont().family().toLatin1();
    // Styles 0 to 127 are covered; each lexer font must be fixed pitch, whatever font Scintilla
    // itself holds for it.
    for (int style = 0; style < 128; ++style) {
        QVERIFY2(QFontInfo(e.lexer()->font(style)).fixedPitch(),
                 qPrintable(QString::number(style)));
        // STYLE_LINENUMBER is checked for pitch only, not for family and size.
        if (style == QsciScintillaBase::STYLE_LINENUMBER)
            continue;
        // A zero-filled 128-byte buffer for SCI_STYLEGETFONT to write the name into, so the name
        // always ends in a NUL.
        char name[128] = {};
        e.SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, style, static_cast<void *>(name));
        QCOMPARE(QByteArray(name), family);
        // QScintilla only passes point sizes on; a pixel-sized font arrives as -1.
        QVERIFY(e.SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZEFRACTIONAL, style) > 0);
    }
}

// Enter after the first character must insert the same kind of break the loaded text uses.
void TestCodeEditor::enterKeepsLoadedLineBreaks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("LF") << "a\nb"
                        << "a\n\nb";
    QTest::newRow("CRLF") << "a\r\nb"
                          << "a\r\n\r\nb";
}

void TestCodeEditor::enterKeepsLoadedLineBreaks() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    ShownEditor shown;
    shown.editor.setWholeText(text);
    shown.editor.setCursorPosition(0, 1);
    QTest::keyClick(&shown.editor, Qt::Key_Return);
    QCOMPARE(shown.editor.wholeText(), expected);
}

void TestCodeEditor::changeBarMarksTypedLines() {
    ShownEditor shown;
    CodeEditor &e = shown.editor;
    // True when the ChangeMarker bit is set in the line's marker mask.
    const auto marked = [&e](int line) {
        return (e.markersAtLine(line) & (1 << CodeEditor::ChangeMarker)) != 0;
    };
    e.setWholeText(QStringLiteral("a\nb\nc"));
    // Loading alone leaves no line marked.
    QVERIFY(!marked(0) && !marked(1) && !marked(2));

    shown.typeAt(1, 1, QStringLiteral("x"));
    QVERIFY(!marked(0) && marked(1) && !marked(2));

    // markSaved clears both the change bars and the modified flag.
    e.markSaved();
    QVERIFY(!marked(1));
    QVERIFY(!e.isModifiedFlag());

    shown.typeAt(2, 0, QStringLiteral("y"));
    // Loading a new text drops every mark, including the one on the line where y was just typed.
    e.setWholeText(QStringLiteral("d\ne\nf"));
    QVERIFY(!marked(0) && !marked(1) && !marked(2));
    e.deleteLine(0); // the program's own removal leaves no mark
    QVERIFY(!marked(0) && !marked(1));
}

void TestCodeEditor::gutterGrowsWithLineCount() {
    ShownEditor shown;
    CodeEditor &e = shown.editor;
    // Nine lines need one digit in the line number margin.
    e.setWholeText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"));
    const int oneDigit = e.marginWidth(0);
    e.setCursorPosition(8, 1);
    QTest::keyClick(&e, Qt::Key_Return); // the tenth line, typed
    const int twoDigits = e.marginWidth(0);
    QVERIFY(twoDigits > oneDigit);
    e.undo();
    // Undoing back to nine lines brings the margin back to the exact one-digit width.
    QCOMPARE(e.marginWidth(0), oneDigit);
    // 120 line breaks make 121 lines, three digits, so the margin must be wider than for two.
    e.setWholeText(QString(120, QLatin1Char('\n')));
    QVERIFY(e.marginWidth(0) > twoDigits);
}

void TestCodeEditor::typedLinesLoseTrailingBlanks_data() {
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("keys"); // "\n" is Enter, "v" the down arrow
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved"); // after the caret's line is trimmed for a save
    // Auto-indent leaves a line of blanks behind each Enter; the blank line
    // left keeps none, the caret's line keeps its indent until the save.
    QTest::newRow("indented lines") << "  begin" << 0 << 7 << "\nx;\n\n"
                                    << "  begin\n  x;\n\n  "
                                    << "  begin\n  x;\n\n";
    // The " \t" typed after b goes once Enter leaves the line, while the two blanks between a and
    // b stay.
    QTest::newRow("blanks inside a line stay") << "a" << 0 << 1 << "  b \t\n"
                                               << "a  b\n"
                                               << "a  b\n";
    // Down arrows only move the caret, so no line counts as typed and every loaded trailing blank
    // survives, even the trimming for a save.
    QTest::newRow("blanks of loaded lines stay") << "x  \ny \t\nz" << 0 << 0 << "vv"
                                                 << "x  \ny \t\nz"
                                                 << "x  \ny \t\nz";
    // On a loaded line only what was typed after the loaded blanks is trimmed: "x  q " loses its
    // final blank, while the untouched "y  " keeps both.
    QTest::newRow("typing on a loaded line") << "x  \ny  " << 0 << 3 << "q \n"
                                             << "x  q\n\ny  "
                                             << "x  q\n\ny  ";
    // With the caret still on the typed line its trailing blanks stay until trimTypedLines removes
    // them.
    QTest::newRow("caret still on the line") << "a" << 0 << 1 << "b  "
                                             << "ab  "
                                             << "ab";
}

void TestCodeEditor::typedLinesLoseTrailingBlanks() {
    QFETCH(QString, loaded);
    QFETCH(int, line);
    QFETCH(int, index);
    QFETCH(QString, keys);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    ShownEditor shown;
    CodeEditor &e = shown.editor;
    e.setWholeText(loaded);
    e.setCursorPosition(line, index);
    // Each character of keys is sent as one key, with "\n" and "v" turned into Enter and the down
    // arrow.
    for (const QChar c : keys) {
        if (c == u'\n')
            QTest::keyClick(&e, Qt::Key_Return);
        else if (c == u'v')
            QTest::keyClick(&e, Qt::Key_Down);
        else
            QTest::keyClicks(&e, QString(c));
    }
    QCOMPARE(e.wholeText(), typed);
    e.trimTypedLines();
    QCOMPARE(e.wholeText(), saved);
    // The trimming is undone like any edit, back to the loaded text.
    for (int i = 0; i < 100 && e.isUndoAvailable(); ++i)
        e.undo();
    QCOMPARE(e.wholeText(), loaded);
}

void TestCodeEditor::floatingPointNumbersAreRed_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("red");
    QTest::newRow("fraction") << "x := 938.22;"
                              << "938.22" << true;
    QTest::newRow("exponent") << "x := 1.5e10 + 3E-2;"
                              << "1.5e10" << true;
    QTest::newRow("bare exponent") << "x := 1.5 + 3E-2;"
                                   << "3E-2" << true;
    QTest::newRow("integer") << "x := 12;"
                             << "12" << false;
    QTest::newRow("range") << "a: array[1..10] of Byte;"
                           << "10" << false;
    QTest::newRow("in a string") << "s := '2.5';"
                                 << "2.5" << false;
    QTest::newRow("in a comment") << "{ 2.5 } x := 1;"
                                  << "2.5" << false;
    QTest::newRow("hexadecimal") << "x := $E0;"
                                 << "$E0" << false;
}

void TestCodeEditor::floatingPointNumbersAreRed() {
    QFETCH(QString, code);
    QFETCH(QString, number);
    QFETCH(bool, red);
    ShownEditor shown;
    CodeEditor &e = shown.editor;
    // Marking comes with painting, as the comment below says, so the window must be exposed before
    // anything is checked.
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    // Below the fold as well as on the first line; a float known to be red
    // at the end of each shows when the editor has painted its numbers.
    const QString line = code + QStringLiteral(" z := 0.75;");
    e.setWholeText(line + QString(60, u'\n') + line);
    auto paintedRed = [&e](long pos) {
        // SCI_INDICATORVALUEAT gives the FloatIndicator value at a character position; QString
        // indices serve as those positions only because every test text is ASCII.
        return e.SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, CodeEditor::FloatIndicator,
                               pos) != 0;
    };
    // QTRY_VERIFY polls until the known float on the first copy is marked, then the number under
    // test is checked once.
    QTRY_VERIFY(paintedRed(line.lastIndexOf(QStringLiteral("0.75"))));
    const long first = code.indexOf(number);
    for (long pos = first; pos < first + number.size(); ++pos)
        QCOMPARE(paintedRed(pos), red);
    // Position 0 holds the first character of every code row, never part of a float.
    QVERIFY(!paintedRed(0));

    e.setCursorPosition(60, 0);
    e.ensureLineVisible(60);
    // The start of the second copy is the whole length minus one copy; for the fraction row a copy
    // is 12 + 11 = 23 characters, so 106 - 23 = 83.
    const long lastLine = e.wholeText().size() - line.size();
    QTRY_VERIFY(paintedRed(lastLine + line.lastIndexOf(QStringLiteral("0.75"))));
    QCOMPARE(paintedRed(lastLine + first), red);

    QCOMPARE(e.SendScintilla(QsciScintillaBase::SCI_INDICGETSTYLE, CodeEditor::FloatIndicator),
             long(QsciScintillaBase::INDIC_TEXTFORE));
    QCOMPARE(e.SendScintilla(QsciScintillaBase::SCI_INDICGETFORE, CodeEditor::FloatIndicator),
             0x0000ffL); // red, as Scintilla stores it (blue green red)
    // The lexer paints every number magenta, so the red float indicator must be drawn over it.
    QCOMPARE(e.lexer()->color(QsciLexerPascal::Number), QColor(255, 0, 255));
}

QTEST_MAIN(TestCodeEditor)
#include "tst_codeeditor.moc"
