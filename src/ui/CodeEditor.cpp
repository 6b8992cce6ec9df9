// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodeEditor.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <Qsci/qscilexerpascal.h>

#include <QColor>
#include <QFontDatabase>
#include <QFrame>
#include <QStringList>

namespace {

// Sizes are laid out for a 96 dpi screen.
constexpr int CodePixelSize = 13;
constexpr int GutterPixelSize = 11;
// Room between the line numbers and the modification bar.
constexpr int GutterRightMargin = 10;
// Scintilla leaves this much room right of a line number by itself.
constexpr int ScintillaNumberPadding = 3;
constexpr int GutterLeftMargin = 2;
constexpr int ChangeBarWidth = 2;
constexpr int TabWidth = 2;
// The longest text (in UTF-16 code units) whose lines are wrapped.
constexpr qsizetype MaxWrappedLength = 256 * 1024;

// Margins left to right: line numbers, a spacer, the modification bar.
enum GutterPart { LineNumbers = 0, Spacer = 1, ChangeBar = 2, GutterParts = 3 };

const QColor CommentColor(0, 123, 0);
const QColor DirectiveColor(128, 128, 128);
const QColor MoneyGreen(192, 220, 192);
const QColor Fuchsia(255, 0, 255);
const QColor GutterBackground(240, 240, 240);
// The paper of an editor that takes no typing, as greyed as the gutter.
const QColor LockedPaper(240, 240, 240);
const QColor ChangeBarColor(0, 255, 0);

// Scintilla is handed one family name and no fallbacks, so the fallback has
// to be chosen here: the first of the wished families that is installed.
QStringList installedFirst(const QStringList &wished, QFontDatabase::SystemFont fallback) {
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    for (const QString &family : wished) {
        if (installed.contains(family, Qt::CaseInsensitive))
            families << family;
    }
    if (families.isEmpty())
        families << QFontDatabase::systemFont(fallback).family();
    return families;
}

// QScintilla reads only the point size of a font (a pixel-sized font reads as
// -1 pt), so the 96-dpi pixel size is handed over as its equivalent in points.
QFont forScintilla(QFont font) {
    if (font.pixelSize() > 0)
        font.setPointSizeF(font.pixelSize() * 72.0 / 96.0);
    return font;
}

} // namespace

// Program-made changes reach Scintilla with every signal held back (no
// userEdited(), no modification marks) and regardless of the lock.
class CodeEditor::ProgramChange {
public:
    explicit ProgramChange(CodeEditor *editor)
        : m_editor(editor), m_signalsWereBlocked(editor->blockSignals(true)),
          m_wasReadOnly(editor->isReadOnly()) {
        m_editor->SendScintilla(SCI_SETREADONLY, false);
    }
    ~ProgramChange() {
        m_editor->SendScintilla(SCI_SETREADONLY, m_wasReadOnly);
        m_editor->blockSignals(m_signalsWereBlocked);
    }
    ProgramChange(const ProgramChange &) = delete;
    ProgramChange &operator=(const ProgramChange &) = delete;

private:
    CodeEditor *m_editor;
    bool m_signalsWereBlocked;
    bool m_wasReadOnly;
};

CodeEditor::CodeEditor(QWidget *parent) : QsciScintilla(parent) {
    setUtf8(true);
    applyHighlighting(this);

    setFrameShape(QFrame::NoFrame);
    setFolding(NoFoldStyle);
    setEdgeMode(EdgeNone);
    setWrapMode(WrapWord);
    SendScintilla(SCI_SETHSCROLLBAR, false);

    setIndentationsUseTabs(false);
    setTabWidth(TabWidth);
    setIndentationWidth(0); // follow the tab width
    setAutoIndent(true);
    setTabIndents(true);
    setBackspaceUnindents(true);

    setMargins(GutterParts);
    setMarginsForegroundColor(Qt::red);
    setMarginsBackgroundColor(GutterBackground);
    setMarginType(LineNumbers, NumberMargin);
    setMarginType(Spacer, SymbolMargin);
    setMarginMarkerMask(Spacer, 0);
    setMarginWidth(Spacer, GutterRightMargin - ScintillaNumberPadding);
    setMarginType(ChangeBar, SymbolMargin);
    setMarginMarkerMask(ChangeBar, 1 << ChangeMarker);
    setMarginWidth(ChangeBar, ChangeBarWidth);
    markerDefine(FullRectangle, ChangeMarker);
    setMarkerBackgroundColor(ChangeBarColor, ChangeMarker);
    setMarkerForegroundColor(ChangeBarColor, ChangeMarker);
    markerDefine(Invisible, TypedMarker);
    fitGutter();

    indicatorDefine(TextColorIndicator, FloatIndicator);
    setIndicatorForegroundColor(floatColor(), FloatIndicator);
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) { markFloats(); });

    connect(this, &QsciScintillaBase::SCN_MODIFIED, this, &CodeEditor::onModified);
    // Program-made changes run with signals blocked, so whatever still comes
    // through here was done by the user.
    connect(this, &QsciScintilla::textChanged, this, &CodeEditor::userEdited);
}

QFont CodeEditor::codeFont() {
    QFont font;
    font.setFamilies(
        installedFirst({QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"),
                        QStringLiteral("Liberation Mono")},
                       QFontDatabase::FixedFont));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setPixelSize(CodePixelSize);
    return font;
}

QFont CodeEditor::gutterFont() {
    QFont font;
    font.setFamilies(installedFirst({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")},
                                    QFontDatabase::GeneralFont));
    font.setPixelSize(GutterPixelSize);
    return font;
}

void CodeEditor::applyHighlighting(QsciScintilla *editor) {
    QsciLexer *previous = editor->lexer();
    auto *lexer = new QsciLexerPascal(editor);
    editor->setLexer(lexer);
    if (previous && previous->parent() == editor)
        delete previous;

    // The lexer's own fonts are proportional; every style gets the code font,
    // including those the lexer does not describe, so nothing falls back.
    const QFont font = forScintilla(codeFont());
    lexer->setDefaultFont(font);
    for (int style = 0; style <= QsciScintillaBase::STYLE_MAX; ++style)
        lexer->setFont(font, style);
    editor->SendScintilla(QsciScintillaBase::SCI_SETFONTQUALITY,
                          QsciScintillaBase::SC_EFF_QUALITY_NON_ANTIALIASED);
    // The loop above also reached the line-number style.
    editor->setMarginsFont(forScintilla(gutterFont()));

    lexer->setDefaultColor(Qt::black);
    lexer->setDefaultPaper(Qt::white);
    for (int style = QsciLexerPascal::Default; style <= QsciLexerPascal::Asm; ++style)
        lexer->setColor(Qt::black, style);
    lexer->setColor(Qt::red, QsciLexerPascal::Asm);
    for (int style : {QsciLexerPascal::Comment, QsciLexerPascal::CommentParenthesis,
                      QsciLexerPascal::CommentLine})
        lexer->setColor(CommentColor, style);
    for (int style : {QsciLexerPascal::PreProcessor, QsciLexerPascal::PreProcessorParenthesis})
        lexer->setColor(DirectiveColor, style);
    lexer->setColor(Qt::blue, QsciLexerPascal::Keyword);
    // The lexer has one style for every decimal number: integers take it,
    // floating-point numbers get their colour from FloatIndicator.
    lexer->setColor(Fuchsia, QsciLexerPascal::Number);
    lexer->setColor(MoneyGreen, QsciLexerPascal::HexNumber);
    for (int style : {QsciLexerPascal::SingleQuotedString, QsciLexerPascal::UnclosedString,
                      QsciLexerPascal::Character})
        lexer->setColor(Qt::red, style);
    // The lexer gives white space no style of its own (style 0 also carries
    // stray characters), so red goes to visible white space only.
    editor->setWhitespaceForegroundColor(Qt::red);
}

QString CodeEditor::wholeText() const {
    return text();
}

void CodeEditor::setWholeText(const QString &text) {
    const bool wasModified = isModifiedFlag();
    {
        ProgramChange change(this);
        // With wrapping on, Scintilla wraps every line of a new text before
        // setText returns (a third of a second for 1 MB); off for the load,
        // it wraps what is visible when it paints and the rest later.
        SendScintilla(SCI_SETWRAPMODE, long(SC_WRAP_NONE));
        // A loaded text is no step to undo: recording it would keep a second
        // copy of the whole text until the history is emptied below.
        SendScintilla(SCI_SETUNDOCOLLECTION, false);
        setText(text);
        SendScintilla(SCI_SETUNDOCOLLECTION, true);
        // Wrapping measures every line of the text, in idle time after the
        // first paint: about a second of work per megabyte, and minutes for
        // a very long text, which a jump to its end would then wait for at
        // once. Such a text is shown with long lines and a horizontal
        // scroll bar instead.
        const bool wrap = text.size() <= MaxWrappedLength;
        SendScintilla(SCI_SETWRAPMODE, long(wrap ? SC_WRAP_WORD : SC_WRAP_NONE));
        SendScintilla(SCI_SETHSCROLLBAR, !wrap);
        // Matching the text's line breaks keeps typed lines from mixing them.
        setEolMode(text.contains(QLatin1String("\r\n")) ? EolWindows : EolUnix);
        // Undo must not lead back into the previous article. Emptying the
        // history also moves Scintilla's save point here, hence the own flag.
        SendScintilla(SCI_EMPTYUNDOBUFFER);
        markerDeleteAll(ChangeMarker);
        markerDeleteAll(TypedMarker);
        SendScintilla(SCI_GOTOPOS, 0);
    }
    m_caretLine = 0;
    m_forcedModified = wasModified;
    fitGutter();
}

bool CodeEditor::isModifiedFlag() const {
    return isModified() || m_forcedModified;
}

void CodeEditor::setModifiedFlag(bool on) {
    if (on) {
        m_forcedModified = true;
    } else {
        setModified(false);
        m_forcedModified = false;
    }
}

void CodeEditor::markSaved() {
    setModifiedFlag(false);
    markerDeleteAll(ChangeMarker);
}

int CodeEditor::lineCount() const {
    return lines();
}

QString CodeEditor::lineText(int index) const {
    if (index < 0 || index >= lineCount())
        return {};
    QString line = text(index);
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

bool CodeEditor::deleteLine(int index) {
    const int count = lineCount();
    if (index < 0 || index >= count)
        return false;
    long start = 0;
    long end = SendScintilla(SCI_GETLENGTH);
    if (count == 1) {
        if (end == 0)
            return false; // nothing left to remove
    } else if (index < count - 1) {
        start = SendScintilla(SCI_POSITIONFROMLINE, index);
        end = SendScintilla(SCI_POSITIONFROMLINE, index + 1);
    } else {
        // The last line takes the break before it, or an empty line would stay.
        start = SendScintilla(SCI_GETLINEENDPOSITION, index - 1);
    }
    {
        ProgramChange change(this);
        SendScintilla(SCI_SETUNDOCOLLECTION, false);
        SendScintilla(SCI_DELETERANGE, start, end - start);
        SendScintilla(SCI_SETUNDOCOLLECTION, true);
        // Undo steps recorded before the removal no longer fit the text:
        // replaying one would corrupt the document (Scintilla aborts), so the
        // history has to go.
        SendScintilla(SCI_EMPTYUNDOBUFFER);
    }
    m_forcedModified = true;
    fitGutter();
    return true;
}

int CodeEditor::deleteBlankLines() {
    int deleted = 0;
    for (int index = lineCount() - 1; index >= 0; --index) {
        if (isBlankLine(lineText(index)) && deleteLine(index))
            ++deleted;
    }
    return deleted;
}

bool CodeEditor::isBlankLine(const QString &line) {
    for (const QChar c : line) {
        if (c.unicode() > 0x20)
            return false;
    }
    return true;
}

void CodeEditor::setLocked(bool locked) {
    setReadOnly(locked);
    showLockedLook(locked);
}

// A locked editor looks it: greyed paper and no caret, so that typing into
// it is not mistaken for a fault.
void CodeEditor::showLockedLook(bool locked) {
    const QColor paper = locked ? LockedPaper : QColor(Qt::white);
    for (int style = 0; style <= STYLE_DEFAULT; ++style)
        SendScintilla(SCI_STYLESETBACK, style, paper);
    if (QsciLexer *lexer = this->lexer()) {
        // The lexer hands its paper out again when a style is refreshed.
        lexer->setDefaultPaper(paper);
        lexer->setPaper(paper);
    }
    setCaretWidth(locked ? 0 : 1);
}

bool CodeEditor::isLocked() const {
    return isReadOnly();
}

void CodeEditor::selectWhole() {
    selectAll(true);
}

void CodeEditor::onModified(int position, int modificationType, const char *, int length,
                            int linesAdded, int, int, int, int, int) {
    if (!(modificationType & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT)))
        return;
    const int first = SendScintilla(SCI_LINEFROMPOSITION, position);
    const int last = (modificationType & SC_MOD_INSERTTEXT)
                         ? SendScintilla(SCI_LINEFROMPOSITION, position + length)
                         : first;
    // Only the user's own typing leaves lines to be trimmed. Undo and redo
    // bring back what was there, perhaps loaded text, so the lines they
    // touch are left as they come.
    const bool typed = (modificationType & SC_PERFORMED_USER) && !m_trimming;
    const bool replayed = modificationType & (SC_PERFORMED_UNDO | SC_PERFORMED_REDO);
    for (int line = first; line <= last; ++line) {
        const unsigned markers = markersAtLine(line);
        if (!(markers & (1 << ChangeMarker)))
            markerAdd(line, ChangeMarker);
        if (typed && !(markers & (1 << TypedMarker)))
            markerAdd(line, TypedMarker);
        else if (replayed && (markers & (1 << TypedMarker)))
            markerDelete(line, TypedMarker);
    }
    if (linesAdded != 0)
        fitGutter();
}

void CodeEditor::fitGutter() {
    const int digits = QString::number(lineCount()).size();
    if (digits == m_gutterDigits)
        return;
    m_gutterDigits = digits;
    const QByteArray sample(digits, '9');
    const long textWidth = SendScintilla(SCI_TEXTWIDTH, STYLE_LINENUMBER, sample.constData());
    setMarginWidth(LineNumbers, int(textWidth) + GutterLeftMargin + ScintillaNumberPadding);
}

// Undo and redo belong to the editor, also while it is locked: there they do
// nothing, rather than reaching the window's own Ctrl+Z for the tree.
bool CodeEditor::event(QEvent *event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
            event->accept();
            return true;
        }
    }
    return QsciScintilla::event(event);
}

void CodeEditor::keyPressEvent(QKeyEvent *event) {
    QsciScintilla::keyPressEvent(event);
    caretMayHaveLeftLine();
}

void CodeEditor::mouseReleaseEvent(QMouseEvent *event) {
    QsciScintilla::mouseReleaseEvent(event);
    caretMayHaveLeftLine();
}

void CodeEditor::dropEvent(QDropEvent *event) {
    QsciScintilla::dropEvent(event);
    caretMayHaveLeftLine();
}

// Checked after each key and click rather than on every caret notification,
// which Scintilla may send while it paints, when the text must not change.
void CodeEditor::caretMayHaveLeftLine() {
    int line = 0, index = 0;
    getCursorPosition(&line, &index);
    if (line == m_caretLine)
        return;
    m_caretLine = line;
    trimTypedLinesExcept(line);
}

void CodeEditor::trimTypedLines() {
    trimTypedLinesExcept(-1);
    int line = 0, index = 0;
    getCursorPosition(&line, &index);
    m_caretLine = line;
}

void CodeEditor::trimTypedLinesExcept(int keptLine) {
    if (isReadOnly())
        return;
    const int mask = 1 << TypedMarker;
    QList<int> lines;
    for (long line = SendScintilla(SCI_MARKERNEXT, 0L, long(mask)); line >= 0;
         line = SendScintilla(SCI_MARKERNEXT, line + 1, long(mask))) {
        if (line != keptLine)
            lines << int(line);
    }
    if (lines.isEmpty())
        return;
    m_trimming = true;
    SendScintilla(SCI_BEGINUNDOACTION);
    for (int line : std::as_const(lines)) {
        const long start = SendScintilla(SCI_POSITIONFROMLINE, line);
        const long end = SendScintilla(SCI_GETLINEENDPOSITION, line);
        long cut = end;
        while (cut > start) {
            const char c = char(SendScintilla(SCI_GETCHARAT, cut - 1));
            if (c != ' ' && c != '\t')
                break;
            --cut;
        }
        if (cut < end)
            SendScintilla(SCI_DELETERANGE, cut, end - cut);
        markerDelete(line, TypedMarker);
    }
    SendScintilla(SCI_ENDUNDOACTION);
    m_trimming = false;
}

QColor CodeEditor::floatColor() {
    return Qt::red;
}

// Paints the floating-point numbers of the visible text: decimal numbers
// with a point or an exponent. Only what is on screen is looked at, so a
// long text costs no more than a short one.
void CodeEditor::markFloats() {
    const long length = SendScintilla(SCI_GETLENGTH);
    const QRect area = viewport()->rect();
    // Numbers cut by the edges of the view are taken whole.
    constexpr long Reach = 64;
    long start = SendScintilla(SCI_POSITIONFROMPOINT, 0L, 0L) - Reach;
    long end =
        SendScintilla(SCI_POSITIONFROMPOINT, long(area.width()), long(area.height())) + Reach;
    start = std::max(0L, start);
    end = std::min(length, end);
    SendScintilla(SCI_SETINDICATORCURRENT, FloatIndicator);
    if (end <= start)
        return;
    SendScintilla(SCI_COLOURISE, start, end);
    QList<std::pair<long, long>> floats;
    long pos = start;
    while (pos < end) {
        if (SendScintilla(SCI_GETSTYLEAT, pos) != QsciLexerPascal::Number) {
            ++pos;
            continue;
        }
        const long from = pos;
        bool isFloat = false;
        while (pos < length && SendScintilla(SCI_GETSTYLEAT, pos) == QsciLexerPascal::Number) {
            const char c = char(SendScintilla(SCI_GETCHARAT, pos));
            isFloat = isFloat || c == '.' || c == 'e' || c == 'E';
            ++pos;
        }
        if (isFloat)
            floats.append({from, pos - from});
    }
    // Setting indicators notifies again; an unchanged picture is left alone.
    if (floats == m_floats && start == m_floatStart && end == m_floatEnd)
        return;
    m_floats = floats;
    m_floatStart = start;
    m_floatEnd = end;
    SendScintilla(SCI_INDICATORCLEARRANGE, start, end - start);
    for (const auto &[from, count] : std::as_const(floats))
        SendScintilla(SCI_INDICATORFILLRANGE, from, count);
}

void CodeEditor::contextMenuEvent(QContextMenuEvent *event) {
    QMenu menu(this);
    const bool locked = isLocked();
    const bool selected = hasSelectedText();
    menu.addAction(QStringLiteral("撤销"), this, &QsciScintilla::undo)
        ->setEnabled(!locked && isUndoAvailable());
    menu.addAction(QStringLiteral("重做"), this, &QsciScintilla::redo)
        ->setEnabled(!locked && isRedoAvailable());
    menu.addSeparator();
    menu.addAction(QStringLiteral("剪切"), this, &QsciScintilla::cut)
        ->setEnabled(!locked && selected);
    menu.addAction(QStringLiteral("复制"), this, &QsciScintilla::copy)->setEnabled(selected);
    menu.addAction(QStringLiteral("粘贴"), this, &QsciScintilla::paste)->setEnabled(!locked);
    menu.addAction(QStringLiteral("删除"), this, &QsciScintilla::removeSelectedText)
        ->setEnabled(!locked && selected);
    menu.addSeparator();
    menu.addAction(QStringLiteral("全选"), this, [this] { selectAll(true); })
        ->setEnabled(length() > 0);
    menu.exec(event->globalPos());
}
