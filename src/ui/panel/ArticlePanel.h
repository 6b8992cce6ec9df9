// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <utility>
#include <vector>

class CodeEditor;
class LabeledItem;
class NoteQuery;
class QDate;
class QLabel;
class QLocale;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;
class QWidget;
struct NoteRow;

// The note identities passed from one event of the main window to a later one.
extern QString CurrentNodeId; // the row last clicked in the folder tree
extern QString EditedNodeId;  // the article whose text the editors hold edited

// The widgets of the main window's article panel.
struct ArticlePanelParts {
    QWidget *window = nullptr; // questions are asked over it
    QLineEdit *title = nullptr;
    CodeEditor *code = nullptr;
    CodeEditor *example = nullptr;
    QPlainTextEdit *notes = nullptr;
    QTabWidget *tabs = nullptr;
    QWidget *codePage = nullptr;
    QWidget *examplePage = nullptr;
    QWidget *notesPage = nullptr;
    QToolButton *codeSave = nullptr;
    QToolButton *exampleSave = nullptr;
    LabeledItem *date = nullptr;
    LabeledItem *read = nullptr;
    QLabel *note = nullptr; // says why a field is shown read-only
};

// What the article panel shows and holds: the article on display, the texts
// as they were loaded, which fields the user has changed since, and every
// way out of an edit (save, the questions before another article, a
// delete, a restore or the end of the program). Whatever the user types is
// stored, still on screen, or dropped because the user said so.
class ArticlePanel : public QObject {
    Q_OBJECT
public:
    enum Field { TitleField = 1, CodeField = 2, ExampleField = 4, NotesField = 8 };
    struct Text {
        QString title, code, example, notes;
    };

    ArticlePanel(const ArticlePanelParts &parts, NoteQuery &notes, QObject *parent = nullptr);

    // A date as the user's short format gives it; the plain C/POSIX locale
    // has none worth the name, so the date shows as yyyy-MM-dd there.
    static QString shortDate(const QDate &date, const QLocale &locale);

    const ArticlePanelParts &parts() const { return m_parts; }
    // The article whose text the panel holds, or empty.
    QString shownKey() const { return m_shownKey; }
    // Whether any field holds a change that is not stored yet.
    bool editPending() const;
    // The fields with such a change (Field bits).
    int pendingFields() const;

    // Before the panel takes another article: asks about a pending edit.
    // False when the user backed out (Esc, the close button) or the text
    // could not be stored: the panel then stays as it is.
    bool settleBeforeSwitch();
    // Before rows go (with what they hold when `withContents`): asks when
    // the article being edited is among them. False: nothing may go.
    bool settleBeforeRemoving(const std::vector<NoteRow *> &rows, bool withContents);
    // Before the whole notebook is replaced.
    bool settleBeforeReplacing();
    // Before the program ends: Yes, No or Cancel; false keeps it running.
    bool settleBeforeClose();

    // Shows an article; its texts as read from the row `key` names.
    void showArticle(const QString &key, const Text &text);
    void showDate(const QDate &created);
    void showReadCount(qint64 count);
    void lockEditors(bool locked);
    // Nothing shown, nothing to save, editors locked.
    void clear();
    // Both save buttons idle, as when the window opens.
    void resetSaveButtons();

    // The change handlers of the two editors.
    void codeChanged();
    void exampleChanged();
    // The save buttons, and Ctrl+S for the page in front.
    void saveCode();
    void saveExample();
    void saveFront();
    void deleteBlankLines(CodeEditor *editor);
    CodeEditor *activeEditor() const;

signals:
    // Another article is shown, or none.
    void shownChanged();
    // The example editor took a new text.
    void exampleShown();

private:
    using Texts = QList<std::pair<QString, QString>>;
    void setSaveState(QToolButton *button, bool pending);
    void editorChanged(CodeEditor *editor, QToolButton *button, Field field);
    void saveEditor(CodeEditor *editor, QToolButton *button, const QString &column, Field field);
    Texts pendingTexts(bool everyText) const;
    bool storeTexts(const Texts &texts);
    bool storeAllPending();
    void settled();
    void showExample(const QString &example);
    void protectUnshowable();
    void takeTableChanges(NoteRow *row, const QList<int> &columns);
    bool holdsEditedArticle(const std::vector<NoteRow *> &rows, bool withContents) const;
    bool isProtected(Field field) const { return m_protected & field; }

    ArticlePanelParts m_parts;
    NoteQuery &m_notes;
    QString m_shownKey;
    QHash<QString, QString> m_loaded; // the shown article's texts as stored, by column
    int m_editedFields = 0;           // fields the user changed since they were loaded
    int m_protected = 0;              // fields whose stored text the editors cannot carry
    bool m_locked = true;
    bool m_loadingPanel = false; // the program itself is filling the panel
    bool m_ownWrite = false;     // a write of the panel, whose text it already holds
};
