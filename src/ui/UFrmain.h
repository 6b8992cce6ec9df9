// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include "ui/panel/ArticlePanel.h"
#include "ui/safety/NotebookHost.h"
#include "ui_UFrmain.h"

class ArticleBrowsing;
class ContentSearchMode;
class QAction;
class QDate;
class QLocale;
class QPoint;
class TAdd;
class TAddF;
class QFrame;
class QMenu;
class NoteTreeModel;
class QToolBar;
class QToolButton;
class SafetyCommands;
class TreeMoveCommands;
struct NoteRow;

// The main window: the folder and bookmark trees, the article view with its
// editors, and every command on notes. Its components come from its form
// (UFrmain.ui); the parts the form cannot hold (the buttons of the tool
// strips, the action lists, the popup menus) are made here.
class TFrmain : public QMainWindow, public Ui::Frmain, public NotebookHost {
    Q_OBJECT
public:
    explicit TFrmain(QWidget *parent = nullptr);
    ~TFrmain() override;

    // Parts of the tool strips over the two editors.
    QFrame *Panel2, *Panel3, *Panel5, *Panel6;
    QToolBar *ToolBar1;
    QToolBar *ToolBar2;
    QToolButton *ToolButton1, *ToolButton2, *ToolButton3, *ToolButton4, *ToolButton5;
    QToolButton *ToolButton6, *ToolButton7, *ToolButton8, *ToolButton9, *ToolButton10;

    QObject *ActionList1;
    QObject *ActionList2;

    QMenu *PopupMenu1;
    QAction *N1, *N2, *N3, *N4, *N5, *N6, *N7, *N8, *N9, *N10;
    QMenu *PopupMenu2;
    QAction *MenuItem7;

    // The folder tree's menu for its empty space: the commands that need no
    // row, creating at the top level. Further commands go after them.
    QMenu *spaceMenu() const { return m_spaceMenu; }
    QAction *newTopLevelFolderAction() const { return m_newTopFolder; }
    QAction *newTopLevelArticleAction() const { return m_newTopArticle; }

    // A date as the user's short format gives it; the plain C/POSIX locale
    // has none worth the name, so the date shows as yyyy-MM-dd there.
    static QString shortDate(const QDate &date, const QLocale &locale);
    static QString shortDate(const QDate &date);

    NoteTreeModel *folderModel() const { return m_folderModel; }
    NoteTreeModel *bookmarkModel() const { return m_bookmarkModel; }
    // What the article panel shows and holds.
    ArticlePanel *panel() const { return m_panel; }
    // The article whose text the editors hold, or empty.
    QString shownNodeId() const;
    bool editPending() const;
    // The search box's switch to searching contents as well as titles.
    ContentSearchMode *contentSearch() const { return m_contentSearch; }
    // The trash, Ctrl+Z for tree changes and the history of articles.
    SafetyCommands *safety() const { return m_safety; }
    // What the snapshot commands need of the window.
    QWidget *hostWindow() override { return this; }
    bool settleBeforeReplacing() override;
    void notebookReplaced() override;

public slots:
    void FormShow();
    void scGPPageControl2ChangePage();
    void cxDBTreeList1Click();
    void cxDBTreeList2Click();
    void cxDBTreeList1MouseLeave();

    void SynMemo1Change();
    void SynMemo2Change();
    void Synmemo1SaveExecute();
    void Synmemo2SaveExecute();
    void DelTipExecute();
    void CopytipExecute();
    void CutToClipboardExecute();
    void CopyToClipboardExecute();
    void PasteFromClipboardExecute();

    void AdddExecute();
    void AddwExecute();
    void RnameExecute();
    void DelExecute();
    void FullExExecute();
    void FullCloseExecute();

    void newTopLevelFolder();
    void newTopLevelArticle();

    void scGPEdit1Change();
    void scGPEdit1RightButtonClick();
    void SearchExecute();
    void ShuQianExecute();
    void ShuQianDelExecute();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void wireNavigation();
    void wireArticlePanel();
    void wireActions();
    void wireContentSearch();
    void buildMenus();
    void buildSpaceMenu();
    void treeMenuRequested(NoteTreeView *tree, const QPoint &pos);
    void showNewFolder(TAdd *dialog);
    void showNewArticle(TAddF *dialog);

    QMenu *m_spaceMenu = nullptr;
    QAction *m_newTopFolder = nullptr;
    QAction *m_newTopArticle = nullptr;
    NoteTreeModel *m_folderModel = nullptr;
    NoteTreeModel *m_bookmarkModel = nullptr;
    ContentSearchMode *m_contentSearch = nullptr;
    SafetyCommands *m_safety = nullptr;
    ArticlePanel *m_panel = nullptr;
    ArticleBrowsing *m_browsing = nullptr;
    TreeMoveCommands *m_moves = nullptr;
    bool m_shown = false;
    bool m_closing = false;
};

extern TFrmain *Frmain;
