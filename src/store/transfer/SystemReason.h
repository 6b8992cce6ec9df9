// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Why the system refused a file operation, in the program's own words: the
// user reads Chinese, never the system's English text. `error` is an errno
// value; the uncommon ones are named by their number.
QString systemReason(int error);

// "<what> <path>：<reason>", the form every failed file operation reports.
QString systemFailure(const QString &what, const QString &path, int error);

class QSqlError;

// The same for a refusal of the notebook file: the common SQLite result codes
// in the program's words, the driver's text for the rare rest.
QString databaseReason(const QSqlError &error);
