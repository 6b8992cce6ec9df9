// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <utility>

#include "ui_UAddF.h"

class FolderListModel;
class QAction;
class QToolBar;
class QToolButton;
struct NoteRow;

// The article dialog: a new article (Tag 0) in the folder chosen in the
// picker, or changes to the article `nid` (Tag 1).
//
// It is a window of its own with no parent widget, so it has its own
// taskbar entry and can stay open beside the main window; it still belongs
// to its owner and goes when the owner goes. Its components come from its
// form (UAddF.ui).
class TAddF : public QWidget, public Ui::AddF {
    Q_OBJECT
public:
    explicit TAddF(QWidget *owner);
    ~TAddF() override;

    // Deletes the open article dialogs of `owner` at once, without writing.
    static void closeAllFor(QWidget *owner);
    // Asks about the unsaved input of each of `owner`'s dialogs (Yes stores
    // it through the dialog's OK); false when the user cancelled or an
    // article could not be stored.
    static bool settleAllFor(QWidget *owner);
    static QList<TAddF *> openFor(const QWidget *owner);

    // Where OK and Cancel go for a window `newWidth` wide: around the middle,
    // 100 px apart from centre to centre, halves rounded to even.
    static std::pair<int, int> centredButtonLefts(int newWidth, int okWidth, int cancelWidth,
                                                  int spread = 100);

    QWidget *owner() const { return m_owner; }
    FolderListModel *folderModel() const { return m_folders; }
    CodeEditor *activeEditor() const;
    // NodeId of the folder the picker shows, or 0 when it shows none.
    qint64 pickedFolder() const;
    // Whether the dialog holds input that OK has not stored: a text changed
    // since it opened (or since its last article went in), or, when editing,
    // another folder picked.
    bool hasUnsavedInput() const;

    // The tool bars over the two editors and their buttons.
    QToolBar *ToolBar1;
    QToolBar *ToolBar2;
    QToolButton *ToolButton1, *ToolButton2, *ToolButton3, *ToolButton4, *ToolButton5;
    QToolButton *ToolButton6, *ToolButton7, *ToolButton8, *ToolButton9, *ToolButton10;

    QList<QAction *> ActionList1;
    QAction *CutToClip, *CopyToClip, *PasteFrom, *Save, *DelToclip;

    QString id;        // title of the folder to show in the picker
    QString nid;       // the edited article (Tag 1)
    QString parentNid; // key of the folder to show; wins over `id` when set
    int Tag = 0;

    void FormCanResize(int newWidth);

signals:
    // A new article was stored (mode 0); the main window shows where it went.
    void rowAdded(NoteRow *row);
    // The edited article was stored in another folder than it stood in
    // (mode 1): `from` is where it was (0: the top level), so the move can
    // be taken back.
    void articleMoved(qint64 key, qint64 from);

public slots:
    void FormShow();
    void cxButton1Click();
    void cxButton2Click();
    void CheckBox3Click();
    void CutToClipExecute();
    void CopyToClipExecute();
    void PasteFromExecute();
    void DelToclipExecute();

protected:
    void setVisible(bool visible) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildActions();
    void keepPickerChoice();
    void centreOverOwner();

    struct Inputs {
        QString title, notes, code, example;
        qint64 folder = 0;
    };
    Inputs currentInputs() const;
    void rememberInputs();
    void rememberLoadedRow();
    void followStoredArticle(NoteRow *row, const QList<int> &columns);

    QPointer<QWidget> m_owner;
    FolderListModel *m_folders = nullptr;
    bool m_formShown = false;
    bool m_focusPlaced = false;
    qint64 m_pickedKey = 0; // the folder last chosen, kept across list changes
    bool m_listChanging = false;
    Inputs m_storedInputs; // what the inputs held when nothing was left to store
    Inputs m_loadedRow;    // the edited article as stored when shown, or as last followed
    bool m_inputsRemembered = false;
    bool m_closeDecided = false; // OK stored the input or Cancel dropped it
};
