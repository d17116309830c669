#pragma once
// Colours for the window's emphasised texts, taken from the palette: the navy of a light
// desktop where the window colour is light, a blue light enough to read where it is dark.

#include <QColor>
#include <QPalette>

namespace platform::ui {

// The palette's window colour is dark (a dark desktop theme).
bool IsDarkPalette(const QPalette& palette);

// Navy on a light palette; on a dark one a light blue with at least 4.5:1 contrast
// against the window colour.
QColor EmphasisColour(const QPalette& palette);

// The contrast ratio of two colours as WCAG defines it: 1 (none) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

} // namespace platform::ui
