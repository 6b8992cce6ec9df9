// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreLog.h"

// Only critical messages pass unless the rules ask for more; the store
// writes none, so it stays silent by default.
Q_LOGGING_CATEGORY(lcStore, "quillbox.store", QtCriticalMsg)
