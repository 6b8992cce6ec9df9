// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/StoreError.h"

#include <QList>
#include <QString>
#include <utility>

class NoteQuery;

// One field a window wants to store: the text it loaded from the file and
// the text it holds now.
struct FieldSave {
    QString column;
    QString loaded;
    QString ours;
};

// A field both the window and another writer (another window, another copy
// of the program, a sync tool) changed since the window loaded it.
struct FieldConflict {
    QString column;
    QString loaded;
    QString stored;
    QString ours;
};

// The save was refused because of `fields`; nothing was written.
class SaveConflict : public StoreError {
public:
    explicit SaveConflict(QList<FieldConflict> fields);
    const QList<FieldConflict> &fields() const { return m_fields; }

private:
    QList<FieldConflict> m_fields;
};

// What a checked save did besides writing the window's text.
struct SaveOutcome {
    // Fields the window had not changed and another writer had: they were
    // left as stored (column, stored text), for the window to show.
    QList<std::pair<QString, QString>> followed;
};

// A save that never replaces text its window did not see. Inside the
// write's transaction each field's stored text is compared with the text
// the window loaded: where they are equal the window's text is written;
// where only the other writer changed it, the stored text stays; where both
// changed it, nothing at all is written and SaveConflict is thrown.
namespace SaveCheck {

// Stores `fields` into the current row of `query` (which must be browsing).
// Throws SaveConflict, RowGoneError when the row is gone from the file, or
// StoreError when the database refuses.
SaveOutcome store(NoteQuery &query, const QList<FieldSave> &fields);

// The fields of a conflict as the window should now hold them to keep its
// own text: loaded from what the file holds, so that a save goes ahead
// unless the text changes once more.
void keepOurs(QList<FieldSave> &fields, const QList<FieldConflict> &conflicts);
// ... or to take the stored text instead of its own.
void takeStored(QList<FieldSave> &fields, const QList<FieldConflict> &conflicts);

} // namespace SaveCheck
