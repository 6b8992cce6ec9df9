// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QSplitter;
class QWidget;

// A window's size, place and splitter, remembered per notebook inside
// the notebook file; a read-only notebook is never written.
namespace WindowMemory {
void restore(QWidget *window, QSplitter *splitter);
void save(QWidget *window, QSplitter *splitter);
} // namespace WindowMemory
