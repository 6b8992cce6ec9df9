// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class TFrmain;

// The main window's size, place and splitter, remembered per notebook inside
// the notebook file; a read-only notebook is never written.
namespace WindowMemory {
void restore(TFrmain *window);
void save(TFrmain *window);
} // namespace WindowMemory
