// Fitting the tool windows to the screen they open on.
#pragma once

class QWidget;

namespace zopra {

// Gives a top-level Window its preferred size, but no more than the free
// area of its screen leaves after the frame the window manager adds, and
// places it over its parent (or the screen's middle) wholly on that screen.
// A window whose minimum size is larger than the screen keeps its minimum.
void FitWindowToScreen(QWidget* Window);

}  // namespace zopra
