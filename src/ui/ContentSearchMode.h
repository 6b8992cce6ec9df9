// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/search/ContentSearch.h"
#include "store/search/SearchKeyword.h"
#include "ui/panel/ArticlePanel.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QsciScintilla;

// The search box's content mode: a switch at the box's left end that makes
// the box find articles by their code, example and notes as well as their
// titles. Off at start, where the box is the title filter and nothing else.
//
// While it is on, the folder tree's cursor holds the rows the search thread
// found, the status bar counts them, and the article shown has every
// occurrence of the keyword marked (an indicator, never a selection or an
// edit). The first time it is switched on the notebook gets its content
// index, with a progress dialog that can be cancelled; a notebook that
// cannot take one is searched by reading every row.
class ContentSearchMode : public QObject {
    Q_OBJECT
public:
    // The mode of the search box `box`, marking in the editors of `panel`;
    // `refilter` runs the box's search again. The switch and the status
    // label are the caller's to place.
    ContentSearchMode(const ArticlePanelParts &panel, QLineEdit *box,
                      std::function<void()> refilter, QObject *parent);
    ~ContentSearchMode() override;

    QToolButton *button() const { return m_button; }
    QLabel *statusLabel() const { return m_status; }
    bool isOn() const;
    // A search was asked for and its final answer has not come yet.
    bool searching() const { return m_waiting; }

    // The search box's keyword (trimmed) while the mode is on.
    void keywordChanged(const QString &keyword);
    // The editors were given another article.
    void articleShown();

    // The Scintilla indicator of the marks.
    static constexpr int MarkIndicator = 20;
    // How many occurrences an editor has marked.
    static int markCount(QsciScintilla *editor);

private:
    void switched(bool on);
    void ensureIndex();
    void applyResult(const ContentSearch::Result &result);
    void updateStatus();
    // Marks the keyword in the article shown; with `bringForward` also
    // scrolls to the first mark and shows the page that has one.
    void markEditors(bool bringForward);
    void clearMarks();
    static int markEditor(QsciScintilla *editor, const SearchKeyword &keyword, int *firstPos);
    static int markNotes(QPlainTextEdit *notes, const SearchKeyword &keyword);

    ArticlePanelParts m_panel;
    QLineEdit *m_box;
    std::function<void()> m_refilter;
    QToolButton *m_button = nullptr;
    QLabel *m_status = nullptr;
    ContentSearch m_search;
    bool m_searchReady = false;
    bool m_indexDeclined = false;
    bool m_indexChecked = false; // this session has checked or built it
    bool m_lostNoticeShown = false;
    bool m_waiting = false;
    SearchKeyword m_keyword;       // the keyword of the result shown
    std::vector<qint64> m_written; // rows written since the newest search began
};
