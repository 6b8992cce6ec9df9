// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArticlePanel.h"

#include "store/NoteColumns.h"
#include "store/NoteQuery.h"
#include "store/NoteTable.h"
#include "store/StoreError.h"
#include "ui/CaptionedGroup.h"
#include "ui/CodeEditor.h"
#include "ui/IconList.h"
#include "ui/MsgBox.h"
#include "ui/QuillboxApplication.h"
#include "ui/UDM.h"
#include "ui/safety/SaveConflictQuestion.h"

#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QSet>
#include <QTabWidget>
#include <QToolButton>
#include <limits>

QString CurrentNodeId;
QString EditedNodeId;

namespace C = NoteColumns;

namespace {
const QString UnsavedQuestion = QStringLiteral("当前内容有改动，是否要保存");
const QString ArticleGone = QStringLiteral("该文章已不存在，无法保存");
const QString EmptyTitle = QStringLiteral("文章标题不能为空");
// The captions of date and read count while no article is shown.
const QString DateCaption = QStringLiteral(" 发布时间：");
const QString ReadCaption = QStringLiteral("阅读：（0）");

struct FieldInfo {
    ArticlePanel::Field field;
    QString column;
    QString name; // as the user knows the field
};
const FieldInfo Fields[] = {
    {ArticlePanel::TitleField, C::Title, QStringLiteral("标题")},
    {ArticlePanel::CodeField, C::Info, QStringLiteral("代码")},
    {ArticlePanel::ExampleField, C::DemoInfo, QStringLiteral("代码示例")},
    {ArticlePanel::NotesField, C::RichInfo, QStringLiteral("注释说明")},
};

} // namespace

ArticlePanel::ArticlePanel(const ArticlePanelParts &parts, NoteQuery &notes, QObject *parent)
    : QObject(parent), m_parts(parts), m_notes(notes) {
    setObjectName(QStringLiteral("ArticlePanel"));
    // A title of any length goes through the box unshortened.
    m_parts.title->setMaxLength(std::numeric_limits<int>::max());
    if (m_parts.note) {
        m_parts.note->setWordWrap(true);
        m_parts.note->hide();
    }
    connect(m_parts.title, &QLineEdit::textChanged, this, [this] {
        if (!m_loadingPanel)
            m_editedFields |= TitleField;
    });
    connect(m_parts.notes, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_loadingPanel)
            m_editedFields |= NotesField;
    });
    // A write to the shown article from anywhere else in the program (the
    // article dialog, above all) shows at once in every field the user has
    // not touched, and a deleted article leaves the panel. A field the user
    // has changed keeps the user's text: it is what the next save or
    // question offers to store.
    connect(&m_notes, &NoteCursor::rowChanged, this, &ArticlePanel::takeTableChanges);
    connect(&m_notes, &NoteCursor::rowAboutToBeRemoved, this, [this](NoteRow *row) {
        NoteTable *table = m_notes.table();
        if (!m_shownKey.isEmpty() && table && QString::number(table->key(row)) == m_shownKey)
            clear();
    });
}

QString ArticlePanel::shortDate(const QDate &date, const QLocale &locale) {
    if (!date.isValid())
        return {};
    if (locale.language() == QLocale::C)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    return locale.toString(date, QLocale::ShortFormat);
}

// ---------------------------------------------------------------- state

int ArticlePanel::pendingFields() const {
    int fields = 0;
    if (m_parts.code->isModifiedFlag() && m_parts.codeSave->isEnabled())
        fields |= CodeField;
    if (m_parts.example->isModifiedFlag() && m_parts.exampleSave->isEnabled())
        fields |= ExampleField;
    // The title and the notes have no button: a change counts until it is
    // stored or the user said to drop it, unless it was undone by hand.
    if (!m_shownKey.isEmpty()) {
        if ((m_editedFields & TitleField) && m_parts.title->text() != m_loaded.value(C::Title))
            fields |= TitleField;
        if ((m_editedFields & NotesField) &&
            m_parts.notes->toPlainText() != m_loaded.value(C::RichInfo))
            fields |= NotesField;
    }
    return fields & ~m_protected;
}

bool ArticlePanel::editPending() const {
    return pendingFields() != 0;
}

void ArticlePanel::setSaveState(QToolButton *button, bool pending) {
    button->setEnabled(pending);
    if (DM)
        button->setIcon(DM->img24.icon(pending ? 13 : 10));
}

void ArticlePanel::resetSaveButtons() {
    setSaveState(m_parts.codeSave, false);
    setSaveState(m_parts.exampleSave, false);
}

// Both answers of a question end the pending state; the editors keep their
// text and their modified flags.
void ArticlePanel::settled() {
    resetSaveButtons();
    m_editedFields = 0;
}

// ---------------------------------------------------------------- questions

bool ArticlePanel::settleBeforeSwitch() {
    if (!editPending())
        return true;
    switch (MsgBox::askYesNoOrBack(m_parts.window, UnsavedQuestion, QMessageBox::Question)) {
    case QMessageBox::Yes:
        return storeAllPending();
    case QMessageBox::No:
        settled();
        return true;
    default:
        return false;
    }
}

bool ArticlePanel::settleBeforeClose() {
    if (!editPending())
        return true;
    const auto answer = MsgBox::show(m_parts.window, UnsavedQuestion, QStringLiteral("提示"),
                                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                     QMessageBox::Question);
    if (answer == QMessageBox::No)
        return true;
    if (answer != QMessageBox::Yes)
        return false;
    bool stored = false;
    guarded([&] { stored = storeAllPending(); });
    return stored;
}

bool ArticlePanel::holdsEditedArticle(const std::vector<NoteRow *> &rows, bool withContents) const {
    NoteTable *table = m_notes.isOpen() ? m_notes.table() : nullptr;
    const QString edited = EditedNodeId.isEmpty() ? m_shownKey : EditedNodeId;
    if (!table || edited.isEmpty())
        return false;
    const QSet<const NoteRow *> going(rows.begin(), rows.end());
    const int parent = table->columnIndex(C::ParentId);
    QSet<qint64> seen; // a ring of parents in a damaged file ends the walk
    for (qint64 key = edited.toLongLong(); key != 0 && !seen.contains(key);) {
        seen.insert(key);
        const NoteRow *row = table->findByKey(key);
        if (!row)
            return false;
        if (going.contains(row))
            return true;
        if (!withContents)
            return false;
        key = table->value(row, parent).toLongLong();
    }
    return false;
}

bool ArticlePanel::settleBeforeRemoving(const std::vector<NoteRow *> &rows, bool withContents) {
    if (!editPending() || !holdsEditedArticle(rows, withContents))
        return true;
    return settleBeforeReplacing();
}

// One question naming the article; Save stores the text first, so that it
// goes wherever the row goes (the trash, a snapshot) and comes back with it.
bool ArticlePanel::settleBeforeReplacing() {
    if (!editPending())
        return true;
    const QString title = m_loaded.value(C::Title, m_parts.title->text());
    MsgBox::Request request{
        m_parts.window, QStringLiteral("“%1”有尚未保存的修改。").arg(title), QStringLiteral("提示"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Warning};
    request.buttonTexts = {{QMessageBox::Save, QStringLiteral("保存")},
                           {QMessageBox::Discard, QStringLiteral("不保存")},
                           {QMessageBox::Cancel, QStringLiteral("取消")}};
    switch (MsgBox::show(request)) {
    case QMessageBox::Save:
        return storeAllPending();
    case QMessageBox::Discard:
        settled();
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- storing

// What a full save writes: code, example and notes whichever was changed,
// and the title when it was; never a field the editors cannot carry.
ArticlePanel::Texts ArticlePanel::pendingTexts(bool everyText) const {
    Texts texts;
    const int pending = pendingFields();
    auto add = [&](Field field, const QString &column, const QString &text) {
        if (!isProtected(field) && (everyText || (pending & field)))
            texts.append({column, text});
    };
    add(CodeField, C::Info, m_parts.code->wholeText());
    add(ExampleField, C::DemoInfo, m_parts.example->wholeText());
    add(NotesField, C::RichInfo, m_parts.notes->toPlainText());
    if (pending & TitleField)
        texts.append({C::Title, m_parts.title->text()});
    return texts;
}

bool ArticlePanel::storeAllPending() {
    if (m_parts.title->text().isEmpty()) {
        MsgBox::inform(m_parts.window, EmptyTitle, QMessageBox::Information);
        return false;
    }
    m_parts.code->trimTypedLines();
    m_parts.example->trimTypedLines();
    if (!storeTexts(pendingTexts(true)))
        return false;
    settled();
    return true;
}

// Stores (column, text) pairs into the edited article, asking first when
// another writer changed them after they were shown. False when the user
// cancelled or the article is gone; throws when the database refuses.
bool ArticlePanel::storeTexts(const Texts &texts) {
    if (EditedNodeId.isEmpty())
        EditedNodeId = m_shownKey;
    if (!m_notes.locate(C::NodeId, EditedNodeId)) {
        MsgBox::inform(m_parts.window, ArticleGone, QMessageBox::Information);
        return false;
    }
    const bool shown = EditedNodeId == m_shownKey;
    QList<FieldSave> fields;
    for (const auto &[column, text] : texts)
        fields.append({column, shown ? m_loaded.value(column) : m_notes.fieldText(column), text});
    {
        const QScopedValueRollback own(m_ownWrite, true);
        if (!SaveConflictQuestion::store(m_parts.window, m_notes, m_notes.fieldText(C::Title),
                                         fields))
            return false;
    }
    if (!shown)
        return true;
    // The stored text, where the user took it or only another writer changed it.
    const QScopedValueRollback loading(m_loadingPanel, true);
    for (const FieldSave &f : std::as_const(fields)) {
        m_loaded[f.column] = f.ours;
        if (f.column == C::Info && m_parts.code->wholeText() != f.ours)
            m_parts.code->setWholeText(f.ours);
        else if (f.column == C::DemoInfo && m_parts.example->wholeText() != f.ours)
            showExample(f.ours);
        else if (f.column == C::RichInfo && m_parts.notes->toPlainText() != f.ours)
            m_parts.notes->setPlainText(f.ours);
        else if (f.column == C::Title && m_parts.title->text() != f.ours)
            m_parts.title->setText(f.ours);
    }
    return true;
}

// ---------------------------------------------------------------- showing

void ArticlePanel::showExample(const QString &example) {
    const bool onExample = m_parts.tabs->currentWidget() == m_parts.examplePage;
    const int tab = m_parts.tabs->indexOf(m_parts.examplePage);
    if (example.isEmpty()) {
        m_parts.tabs->setTabVisible(tab, false);
        if (onExample || m_loadingPanel)
            m_parts.tabs->setCurrentWidget(m_parts.codePage);
    } else {
        m_parts.tabs->setTabVisible(tab, true);
    }
    m_parts.example->setWholeText(example);
    emit exampleShown();
}

void ArticlePanel::showArticle(const QString &key, const Text &text) {
    {
        const QScopedValueRollback loading(m_loadingPanel, true);
        m_parts.title->setText(text.title);
        m_parts.code->setWholeText(text.code);
        m_parts.notes->setPlainText(text.notes);
        showExample(text.example);
    }
    m_editedFields = 0;
    m_loaded = {{C::Title, text.title},
                {C::Info, text.code},
                {C::DemoInfo, text.example},
                {C::RichInfo, text.notes}};
    m_shownKey = key;
    protectUnshowable();
    emit shownChanged();
}

void ArticlePanel::showDate(const QDate &created) {
    m_parts.date->setCaption(QStringLiteral("发布时间：") + shortDate(created, QLocale::system()));
}

void ArticlePanel::showReadCount(qint64 count) {
    m_parts.read->setCaption(QStringLiteral("阅读：（%1）").arg(count));
}

void ArticlePanel::lockEditors(bool locked) {
    m_locked = locked;
    m_parts.code->setLocked(locked || isProtected(CodeField));
    m_parts.example->setLocked(locked || isProtected(ExampleField));
}

// A stored text that holds a NUL or bytes that are not UTF-8 would change
// on its way through an editor: such a field is shown read-only, with a
// word why, and no save writes it.
void ArticlePanel::protectUnshowable() {
    m_protected = 0;
    NoteTable *table = m_notes.isOpen() ? m_notes.table() : nullptr;
    const NoteRow *row =
        table && !m_shownKey.isEmpty() ? table->findByKey(m_shownKey.toLongLong()) : nullptr;
    QStringList names;
    if (row) {
        for (const FieldInfo &f : Fields) {
            const int column = table->columnIndex(f.column);
            bool exact = true;
            try {
                exact = column < 0 || table->textIsExact(row, column);
            } catch (const StoreError &) {
                exact = false; // what cannot be read again is not written either
            }
            if (!exact) {
                m_protected |= f.field;
                names << QStringLiteral("“%1”").arg(f.name);
            }
        }
    }
    m_parts.title->setReadOnly(isProtected(TitleField));
    m_parts.notes->setReadOnly(isProtected(NotesField));
    lockEditors(m_locked);
    if (m_parts.note) {
        m_parts.note->setText(
            names.isEmpty() ? QString()
                            : QStringLiteral("%1含有无法原样显示的字符（空字符或无效的 UTF-8），"
                                             "为免改动原文，只能查看，不能在此修改。")
                                  .arg(names.join(u'、')));
        m_parts.note->setVisible(!names.isEmpty());
    }
}

void ArticlePanel::clear() {
    {
        const QScopedValueRollback loading(m_loadingPanel, true);
        m_parts.title->clear();
        m_parts.notes->clear();
        m_parts.code->setWholeText(QString());
        showExample(QString());
    }
    m_parts.code->markSaved();
    m_parts.example->markSaved();
    m_parts.date->setCaption(DateCaption);
    m_parts.read->setCaption(ReadCaption);
    resetSaveButtons();
    if (EditedNodeId == m_shownKey)
        EditedNodeId.clear();
    m_shownKey.clear();
    m_loaded.clear();
    m_editedFields = 0;
    m_protected = 0;
    m_parts.title->setReadOnly(false);
    m_parts.notes->setReadOnly(false);
    lockEditors(true);
    if (m_parts.note)
        m_parts.note->hide();
    emit shownChanged();
}

void ArticlePanel::takeTableChanges(NoteRow *row, const QList<int> &columns) {
    NoteTable *table = m_notes.table();
    if (m_ownWrite || m_shownKey.isEmpty() || !table ||
        QString::number(table->key(row)) != m_shownKey)
        return;
    Text text;
    QString *targets[] = {&text.title, &text.code, &text.example, &text.notes};
    int taken = 0;
    try {
        for (int i = 0; i < 4; ++i) {
            const FieldInfo &f = Fields[i];
            if ((m_editedFields & f.field) || !columns.contains(table->columnIndex(f.column)))
                continue;
            *targets[i] = NoteCursor::textOf(m_notes.value(row, f.column));
            taken |= f.field;
        }
    } catch (const StoreError &) {
        // The write itself has succeeded; the panel keeps its text until
        // the article is shown again.
        return;
    }
    if (!taken)
        return;
    {
        const QScopedValueRollback loading(m_loadingPanel, true);
        for (int i = 0; i < 4; ++i)
            if (taken & Fields[i].field)
                m_loaded[Fields[i].column] = *targets[i];
        if (taken & TitleField)
            m_parts.title->setText(text.title);
        if (taken & CodeField)
            m_parts.code->setWholeText(text.code);
        if (taken & NotesField)
            m_parts.notes->setPlainText(text.notes);
    }
    // Shown or hidden as on a click, without taking the user off the notes.
    if (taken & ExampleField)
        showExample(text.example);
    protectUnshowable();
}

// ---------------------------------------------------------------- editing

void ArticlePanel::editorChanged(CodeEditor *editor, QToolButton *button, Field field) {
    m_editedFields |= field;
    if (!editor->isModifiedFlag())
        return;
    // The edit belongs to the article whose text the editor holds.
    EditedNodeId = m_shownKey;
    setSaveState(button, true);
}

void ArticlePanel::codeChanged() {
    editorChanged(m_parts.code, m_parts.codeSave, CodeField);
}

void ArticlePanel::exampleChanged() {
    editorChanged(m_parts.example, m_parts.exampleSave, ExampleField);
}

void ArticlePanel::saveEditor(CodeEditor *editor, QToolButton *button, const QString &column,
                              Field field) {
    if (m_parts.title->text().isEmpty() || isProtected(field))
        return;
    editor->trimTypedLines();
    if (!storeTexts({{column, editor->wholeText()}}))
        return;
    editor->markSaved();
    setSaveState(button, false);
    if (EditedNodeId == m_shownKey)
        m_editedFields &= ~field;
}

void ArticlePanel::saveCode() {
    saveEditor(m_parts.code, m_parts.codeSave, C::Info, CodeField);
}

void ArticlePanel::saveExample() {
    saveEditor(m_parts.example, m_parts.exampleSave, C::DemoInfo, ExampleField);
}

// Ctrl+S: the editor in front through its button; on the notes page the
// notes. A changed title goes along, as it has no button of its own.
void ArticlePanel::saveFront() {
    QWidget *page = m_parts.tabs->currentWidget();
    if (page == m_parts.codePage && m_parts.codeSave->isEnabled())
        saveCode();
    else if (page == m_parts.examplePage && m_parts.exampleSave->isEnabled())
        saveExample();
    const int pending = pendingFields();
    Texts texts;
    if (page != m_parts.codePage && page != m_parts.examplePage && (pending & NotesField))
        texts.append({C::RichInfo, m_parts.notes->toPlainText()});
    if (pending & TitleField)
        texts.append({C::Title, m_parts.title->text()});
    if (texts.isEmpty())
        return;
    if (m_parts.title->text().isEmpty()) {
        MsgBox::inform(m_parts.window, EmptyTitle, QMessageBox::Information);
        return;
    }
    if (storeTexts(texts))
        for (const auto &[column, text] : std::as_const(texts))
            m_editedFields &= ~(column == C::Title ? TitleField : NotesField);
}

CodeEditor *ArticlePanel::activeEditor() const {
    QWidget *page = m_parts.tabs->currentWidget();
    if (page == m_parts.codePage)
        return m_parts.code;
    if (page == m_parts.examplePage)
        return m_parts.example;
    return nullptr;
}

void ArticlePanel::deleteBlankLines(CodeEditor *editor) {
    const Field field = editor == m_parts.code ? CodeField : ExampleField;
    if (!editor || isProtected(field) || editor->deleteBlankLines() == 0)
        return;
    EditedNodeId = m_shownKey;
    editor->setModifiedFlag(true);
    setSaveState(editor == m_parts.code ? m_parts.codeSave : m_parts.exampleSave, true);
    m_editedFields |= field;
}
