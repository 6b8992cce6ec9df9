// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// What the snapshot commands need of the window that shows the notebook:
// where to put their windows and questions, a word with the article panel
// before the notebook is replaced, and a way to show the new one.
class NotebookHost {
public:
    virtual ~NotebookHost() = default;
    virtual QWidget *hostWindow() = 0;
    // The edited article is stored or dropped as the user says; false when
    // the user backed out and nothing may be replaced.
    virtual bool settleBeforeReplacing() = 0;
    // The notebook file was replaced under the program: read it again.
    virtual void notebookReplaced() = 0;
};
