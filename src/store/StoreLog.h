// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// What the store did and why it refused: failed opens, refused writes with
// the database's own error, and how long reading a notebook took. Silent
// unless QT_LOGGING_RULES asks for it, e.g. "quillbox.*=true".
Q_DECLARE_LOGGING_CATEGORY(lcStore)
