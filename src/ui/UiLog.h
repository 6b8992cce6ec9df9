// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The windows' and the data module's side of the trace: why a notebook
// could not be opened and how long opening took. Silent unless
// QT_LOGGING_RULES asks for it, e.g. "quillbox.*=true".
Q_DECLARE_LOGGING_CATEGORY(lcUi)
