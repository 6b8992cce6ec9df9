// SPDX-License-Identifier: GPL-3.0-or-later
#include "ContentSearchMode.h"

#include "CaptionedGroup.h"
#include "CodeEditor.h"
#include "QuillboxApplication.h"
#include "UDM.h"
#include "UiFonts.h"
#include "store/NoteTable.h"
#include "store/search/ContentIndex.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QToolButton>

#include <Qsci/qsciscintilla.h>

namespace {
// One colour serves both kinds of mark: the Scintilla indicator in the code and example editors,
// and the background of the notes' extra selections.
const QColor MarkColour(255, 200, 0);

// UTF-8 bytes of one UTF-16 unit; a surrogate pair makes four in all.
int utf8Bytes(char16_t u) {
    if (u < 0x80)
        return 1;
    if (u < 0x800)
        return 2;
    // Each half of a surrogate pair counts two, so a pair adds four bytes, as its code point above
    // U+FFFF takes in UTF-8.
    if (QChar::isSurrogate(u))
        return 2;
    return 3;
}
} // namespace

ContentSearchMode::ContentSearchMode(const ArticlePanelParts &panel, QLineEdit *box,
                                     std::function<void()> refilter, QObject *parent)
    : QObject(parent), m_panel(panel), m_box(box), m_refilter(std::move(refilter)) {
    setObjectName(QStringLiteral("contentSearchMode"));
    // The switch gets the box's parent widget as its parent but is not put in any layout here.
    m_button = new QToolButton(box->parentWidget());
    m_button->setObjectName(QStringLiteral("contentSearchSwitch"));
    m_button->setText(QStringLiteral("全文"));
    m_button->setCheckable(true);
    m_button->setChecked(false);
    m_button->setToolTip(QStringLiteral("搜索标题和内容"));
    m_button->setFont(UiFonts::yaHei(12));
    // At least 24 px tall, and as tall as the box when the box asks for more.
    m_button->setFixedHeight(std::max(box->minimumHeight(), 24));
    // The switch never takes focus, so clicking it leaves the caret in the search box.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setAutoRaise(false);
    connect(m_button, &QToolButton::toggled, this,
            [this](bool on) { guarded([this, on] { switched(on); }); });

    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("contentSearchStatus"));
    m_status->hide();

    // Every answer of the search, partial or final, reaches applyResult() through this receiver.
    m_search.setReceiver(
        [this](const ContentSearch::Result &r) { guarded([this, &r] { applyResult(r); }); });
    // Rows written while a search runs are judged again when its answer comes.
    NoteQuery *main = &DM->FDQuery1;
    // Keys are stored rather than row pointers; applyResult() looks each one up again with
    // findByKey(), so a row removed in the meantime is passed over.
    auto written = [this](NoteRow *row) {
        if (m_waiting && DM->FDQuery1.table())
            m_written.push_back(DM->FDQuery1.table()->key(row));
    };
    connect(main, &NoteCursor::rowInserted, this, written);
    connect(main, &NoteCursor::rowChanged, this, written);
    NoteCursor *reg = &DM->FDMemReg;
    // Only inserts, removals and resets change the count shown, so rowChanged is not connected
    // here.
    for (auto signal : {&NoteCursor::rowInserted, &NoteCursor::rowRemoved})
        connect(reg, signal, this, &ContentSearchMode::updateStatus);
    connect(reg, &NoteCursor::resetDone, this, &ContentSearchMode::updateStatus);
}

ContentSearchMode::~ContentSearchMode() = default;

bool ContentSearchMode::isOn() const {
    return m_button->isChecked();
}

void ContentSearchMode::switched(bool on) {
    NoteCursor &reg = DM->FDMemReg;
    if (on) {
        if (reg.isOpen()) {
            // ensureIndex() releases the search's connection before it checks or builds the index,
            // so it must run before setDatabase() hands the connection back.
            ensureIndex();
            // Opened afresh at every switch-on: whatever went wrong with the
            // connection before is left behind.
            m_search.setDatabase(DM->FDConnection1.database());
            m_searchReady = true;
        }
        // The status shows even when the folder cursor is closed and no search could be prepared.
        m_status->show();
    } else {
        m_search.stop();
        m_waiting = false;
        m_keyword = SearchKeyword();
        // A null selection leaves the folder cursor without the content hits.
        reg.setSelection(nullptr);
        clearMarks();
        m_status->hide();
    }
    // The box's keyword is searched again the new way.
    if (m_refilter)
        m_refilter();
}

// The first use of the mode in a session gives the notebook its index, or
// checks the one it has and brings it up to date; a damaged, stale or
// mostly outdated one is built again. Where that cannot be (read-only, no
// full-text support, cancelled) the search reads every row.
void ContentSearchMode::ensureIndex() {
    // Each session settles this once: either the index is checked or built, or it is declined.
    // Only applyResult() clears both flags again, when the index is reported lost.
    if (m_indexDeclined || m_indexChecked)
        return;
    const QString path = DM->FDConnection1.database();
    // A notebook that cannot be written is declined before the search connection is touched.
    if (DM->readOnly() || !QFileInfo(path).isWritable()) {
        m_indexDeclined = true;
        return;
    }
    m_search.release();
    m_searchReady = false;
    // A usable index needs no dialog and no building.
    if (ContentIndex::usable(path)) {
        m_indexChecked = true;
        return;
    }
    ContentIndex::Builder builder(DM->FDConnection1.db(), path);
    // The 0 to 100 range holds only until begin() reports how many rows there are.
    QProgressDialog progress(QStringLiteral("正在为内容搜索建立索引……"), QStringLiteral("取消"), 0,
                             100, m_panel.window);
    progress.setObjectName(QStringLiteral("contentIndexProgress"));
    progress.setWindowTitle(QStringLiteral("提示"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // With auto reset and auto close off, reaching the maximum neither hides the dialog nor resets
    // it before finish() has run.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    try {
        builder.begin();
        // The maximum is at least 1 because a 0 to 0 range turns the dialog into a busy indicator.
        progress.setMaximum(std::max(builder.total(), 1));
        progress.setValue(0);
        QApplication::processEvents();
        // An empty notebook skips the loop and goes straight to finish().
        bool done = builder.total() == 0;
        while (!done) {
            // Events are processed after each batch, so the dialog repaints and a click on Cancel
            // is seen before the next batch starts.
            done = builder.step(1000);
            progress.setValue(builder.done());
            QApplication::processEvents();
            if (progress.wasCanceled()) {
                builder.cancel();
                m_indexDeclined = true;
                return;
            }
        }
        builder.finish();
        m_indexChecked = true;
    } catch (const std::exception &) {
        // Nothing was kept; the search reads every row instead.
        builder.cancel();
        m_indexDeclined = true;
    }
}

void ContentSearchMode::keywordChanged(const QString &keyword) {
    NoteCursor &reg = DM->FDMemReg;
    reg.setFiltered(false);
    // An empty keyword clears the mode's state just as switching off does, but the mode stays on
    // and the status asks for a keyword.
    if (keyword.isEmpty()) {
        m_search.stop();
        m_waiting = false;
        m_keyword = SearchKeyword();
        reg.setSelection(nullptr);
        clearMarks();
        updateStatus();
        return;
    }
    // Only writes made after this search starts are rechecked. m_keyword keeps the previous
    // result, so its marks stay until the new answer comes.
    m_written.clear();
    m_waiting = true;
    m_search.start(keyword);
    updateStatus();
}

void ContentSearchMode::applyResult(const ContentSearch::Result &result) {
    // An answer that arrives after the switch went off is dropped.
    if (!isOn())
        return;
    // m_lostNoticeShown is never cleared, so the notice appears at most once per session, however
    // often the index is lost.
    if (result.indexLost && !m_lostNoticeShown) {
        // Said once; the next time the mode is switched on builds it again.
        m_lostNoticeShown = true;
        m_indexChecked = false;
        m_indexDeclined = false;
        DM->Tip.show(QStringLiteral("提示"),
                     QStringLiteral("内容搜索的索引已损坏，已将其删除；在重新建立之前将逐条搜索。"),
                     0);
    }
    auto hits = std::make_shared<ContentHits>(result.keyword, result.keys);
    // Rows written while the search ran may have been read before the write, so each one is judged
    // again against this answer's keyword.
    if (NoteTable *table = DM->FDQuery1.table()) {
        for (qint64 key : m_written)
            if (NoteRow *row = table->findByKey(key))
                hits->recheck(*table, row, {});
    }
    // Only the final answer ends the wait. After a partial answer the written rows are kept and
    // rechecked again with every later answer.
    if (result.final) {
        m_waiting = false;
        m_written.clear();
    }
    // The editors are marked again only when the keyword's text changes, and never scrolled from
    // here, so further answers for the same keyword leave the view alone.
    const bool newKeyword = result.keyword.text() != m_keyword.text();
    m_keyword = result.keyword;
    DM->FDMemReg.setSelection(std::move(hits));
    updateStatus();
    if (newKeyword)
        markEditors(false);
}

void ContentSearchMode::updateStatus() {
    if (!isOn()) {
        m_status->hide();
        return;
    }
    m_status->show();
    // The status has three cases: an empty box gives the prompt, a pending search with no result
    // yet gives the searching text, and anything else gives the count. While a second keyword is
    // searched, m_keyword still holds the first result, so the old count stays shown.
    if (SearchKeyword::trimmed(m_box->text()).isEmpty())
        m_status->setText(QStringLiteral("内容搜索：请输入关键字"));
    else if (m_waiting && m_keyword.isEmpty())
        m_status->setText(QStringLiteral("内容搜索：正在搜索……"));
    else
        m_status->setText(QStringLiteral("内容搜索：找到 %1 条").arg(DM->FDMemReg.recordCount()));
}

void ContentSearchMode::articleShown() {
    // A newly shown article is marked and scrolled to its first match; otherwise any marks left
    // from the previous article are cleared.
    if (isOn() && !m_keyword.isEmpty())
        markEditors(true);
    else
        clearMarks();
}

int ContentSearchMode::markEditor(QsciScintilla *editor, const SearchKeyword &keyword,
                                  int *firstPos) {
    // The indicator's look is set on every call, so any editor passed in needs no setup
    // beforehand.
    editor->SendScintilla(QsciScintilla::SCI_INDICSETSTYLE, MarkIndicator,
                          QsciScintilla::INDIC_ROUNDBOX);
    editor->SendScintilla(QsciScintilla::SCI_INDICSETFORE, MarkIndicator, MarkColour);
    editor->SendScintilla(QsciScintilla::SCI_INDICSETALPHA, MarkIndicator, 110);
    editor->SendScintilla(QsciScintilla::SCI_INDICSETOUTLINEALPHA, MarkIndicator, 220);
    editor->SendScintilla(QsciScintilla::SCI_INDICSETUNDER, MarkIndicator, true);
    // Clearing and filling act on the current indicator, so it must be selected first.
    editor->SendScintilla(QsciScintilla::SCI_SETINDICATORCURRENT, MarkIndicator);
    const long length = editor->SendScintilla(QsciScintilla::SCI_GETLENGTH);
    // The whole document is cleared before marking, which is how an empty keyword removes every
    // mark.
    editor->SendScintilla(QsciScintilla::SCI_INDICATORCLEARRANGE, 0L, length);
    *firstPos = -1;
    if (keyword.isEmpty())
        return 0;
    // Text "aé中b" with a match on "b" at unit 3 gives byte 1+2+3 = 6 as the start and a length of
    // 1.
    const QString text = editor->text();
    const auto spans = keyword.find(text);
    // Scintilla counts UTF-8 bytes; walk the text once alongside the spans.
    qsizetype unit = 0;
    long byte = 0;
    // unit and byte only move forward, so each span's offsets are reached by continuing from where
    // the previous span ended.
    auto advanceTo = [&](qsizetype to) {
        for (; unit < to; ++unit)
            byte += utf8Bytes(text[unit].unicode());
    };
    for (const auto &span : spans) {
        advanceTo(span.start);
        const long start = byte;
        advanceTo(span.start + span.length);
        editor->SendScintilla(QsciScintilla::SCI_INDICATORFILLRANGE, start, byte - start);
        if (*firstPos < 0)
            *firstPos = int(start);
    }
    return int(spans.size());
}

int ContentSearchMode::markNotes(QPlainTextEdit *notes, const SearchKeyword &keyword) {
    // The new list replaces the editor's previous extra selections, and an empty list removes them
    // all.
    QList<QTextEdit::ExtraSelection> marks;
    if (!keyword.isEmpty()) {
        const QString text = notes->toPlainText();
        QTextCharFormat format;
        format.setBackground(MarkColour);
        for (const auto &span : keyword.find(text)) {
            QTextEdit::ExtraSelection mark;
            mark.cursor = QTextCursor(notes->document());
            // The cursor positions use the same indices as the toPlainText() string the spans were
            // found in, so no byte conversion is needed here.
            mark.cursor.setPosition(int(span.start));
            mark.cursor.setPosition(int(span.start + span.length), QTextCursor::KeepAnchor);
            mark.format = format;
            marks << mark;
        }
    }
    notes->setExtraSelections(marks);
    return int(marks.size());
}

int ContentSearchMode::markCount(QsciScintilla *editor) {
    int count = 0;
    const long length = editor->SendScintilla(QsciScintilla::SCI_GETLENGTH);
    long pos = 0;
    // The loop visits runs of the indicator, both set and unset, and counts only the runs whose
    // value is non-zero.
    while (pos < length) {
        const long end = editor->SendScintilla(QsciScintilla::SCI_INDICATOREND, MarkIndicator, pos);
        if (editor->SendScintilla(QsciScintilla::SCI_INDICATORVALUEAT, MarkIndicator, pos))
            ++count;
        // If INDICATOREND makes no progress, the loop stops instead of spinning.
        if (end <= pos)
            break;
        pos = end;
    }
    return count;
}

void ContentSearchMode::markEditors(bool bringForward) {
    const ArticlePanelParts &p = m_panel;
    int codeFirst = -1, exampleFirst = -1;
    const int inCode = markEditor(p.code, m_keyword, &codeFirst);
    const int inExample = markEditor(p.example, m_keyword, &exampleFirst);
    const int inNotes = markNotes(p.notes, m_keyword);
    auto scrollTo = [](QsciScintilla *editor, int pos) {
        if (pos < 0)
            return;
        // The byte position becomes a document line, then a visible line, so that folded or
        // wrapped lines are taken into account.
        const long line = editor->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, pos);
        const long shown = editor->SendScintilla(QsciScintilla::SCI_VISIBLEFROMDOCLINE, line);
        editor->SendScintilla(QsciScintilla::SCI_SETEMPTYSELECTION, pos);
        // The first mark lands two lines below the top of the view, with the caret on it and
        // nothing selected.
        editor->SendScintilla(QsciScintilla::SCI_SETFIRSTVISIBLELINE, std::max(0L, shown - 2));
    };
    // Marks are always painted; scrolling and switching pages happen only when bringForward is
    // set.
    if (!bringForward)
        return;
    scrollTo(p.code, codeFirst);
    scrollTo(p.example, exampleFirst);
    // The page that shows a match comes forward when the code has none.
    if (inCode == 0) {
        // The example page is chosen only while its tab is visible; otherwise a match in the notes
        // brings the notes page forward.
        if (inExample > 0 && p.tabs->isTabVisible(p.tabs->indexOf(p.examplePage)))
            p.tabs->setCurrentWidget(p.examplePage);
        else if (inNotes > 0)
            p.tabs->setCurrentWidget(p.notesPage);
    } else if (p.tabs->currentWidget() != p.codePage) {
        p.tabs->setCurrentWidget(p.codePage);
    }
}

void ContentSearchMode::clearMarks() {
    // The first position is not needed when clearing.
    int ignored;
    markEditor(m_panel.code, SearchKeyword(), &ignored);
    markEditor(m_panel.example, SearchKeyword(), &ignored);
    markNotes(m_panel.notes, SearchKeyword());
}
