// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

namespace UiFonts {
// The interface font: Microsoft YaHei where it exists, else a Simplified
// Chinese face, so Chinese shows in its own glyphs whatever the locale.
QFont yaHei(int pixelSize, bool bold = false);
QFont tahoma(int pixelSize, bool bold = false);
// The forms name "Microsoft YaHei" and "Tahoma" alone; where those are
// missing the same faces as above stand in for them. Safe to call again.
void installSubstitutes();
} // namespace UiFonts
