// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// The folder tree's covering index is made when a writable notebook lacks
// it (the first start of this version, or another program dropped it) and
// made again when it could not be read. Making it reads the whole file
// once: a window says so when that takes more than a moment.
namespace TreeIndexPreparation {

// A tick for that work; the window shows once it has run half a second and
// goes with the last copy of the tick.
std::function<void()> busyTick();

} // namespace TreeIndexPreparation
