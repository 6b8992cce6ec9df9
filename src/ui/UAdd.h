// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include "ui_UAdd.h"

// The folder dialog: a new folder (Tag 0) under the folder `nid`, or at the
// top level, or a new title for the folder `nid` (Tag 1). Its components
// come from its form (UAdd.ui).
class TAdd : public QDialog, public Ui::Add {
    Q_OBJECT
public:
    explicit TAdd(QWidget *owner);
    ~TAdd() override;

    QString nid;
    int Tag = 0;

public slots:
    void cxButton1Click();
    void cxButton2Click();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
};
