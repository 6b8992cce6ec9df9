// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/safety/SaveCheck.h"

#include <QList>
#include <QString>

class NoteQuery;
class QWidget;

// The question a window asks when its save would replace text that another
// window or program stored after the window loaded the article, and the
// save that goes on as the user answers.
namespace SaveConflictQuestion {

enum class Answer { KeepMine, TakeStored, Cancel };

// Asks once, naming the article and the fields. Yes keeps the user's text,
// No takes the stored text, Cancel stores nothing.
Answer ask(QWidget *parent, const QString &articleTitle, const QList<FieldConflict> &conflicts);

// The text a window puts on the clipboard when the user takes the stored
// text, so that the user's own is not lost.
QString clipboardText(const QList<FieldConflict> &conflicts);

// Stores `fields` into the current row of `query`, asking at every
// conflict. On return each field's `ours` is the text the file now holds:
// the window shows it where it differs from what the window holds and takes
// it as the text it loaded. False when the user cancelled: nothing was
// written and `fields` are as given. Throws what SaveCheck::store throws
// besides a conflict.
bool store(QWidget *parent, NoteQuery &query, const QString &articleTitle,
           QList<FieldSave> &fields);

} // namespace SaveConflictQuestion
