// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSqlDatabase>

// The folder tree's covering index, made when a writable notebook lacks it
// (the first start of this version, or another program dropped it) and made
// again when it could not be read. Making it reads the whole file once: a
// window says so when that takes more than a moment. A notebook that cannot
// take the index opens as before, without a word.
namespace TreeIndexPreparation {

void ensure(const QSqlDatabase &db, bool readOnly);
void repair(const QSqlDatabase &db, bool readOnly);

} // namespace TreeIndexPreparation
