// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QTabWidget;

// The look of the program's page controls: tabs drawn as shapes with
// rounded upper corners over a framed page, rather than the platform's own.
namespace TabLook {

// Lengths in pixels, as Qt scales them for the screen.
struct Shape {
    int height = 30;      // of a tab
    int radius = 5;       // of a tab's upper corners
    int leftOffset = 15;  // before the first tab
    int rightOffset = 15; // after the last tab
    int spacing = 10;     // between two tabs
    int margin = 10;      // between a tab's edge and its caption
    int frame = 1;        // width of the tabs' and the page's frame
};

void applyRounded(QTabWidget *tabs, const Shape &shape = {});

} // namespace TabLook
