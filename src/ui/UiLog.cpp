// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiLog.h"

// QtCriticalMsg: only critical messages show by default; warnings need a logging rule.
Q_LOGGING_CATEGORY(lcUi, "quillbox.ui", QtCriticalMsg)
