#pragma once

#include <QFont>
#include <QLineEdit>
#include <QWidget>

namespace vantorelle::ui {

// The base font at a pixel size, bold or not.
QFont PixelFont(const QFont& base, int pixels, bool bold);
// A control whose text does not fit its width keeps its font's height and gets narrower
// letters, down to 85 % of their width; then a smaller font, down to 8 pixels.
void ShrinkToFit(QWidget* w, int room);
// A narrow read-only field shows its text whole: no inner margins, the window's font while the
// text fits, and a font a pixel or two smaller for a text that does not (a 32-bit checksum).
void FitNarrowField(QLineEdit* e);
// Two controls that read as a pair (the labels of "Programmer Settings"): both in the smaller
// of their fonts, the one the longer text needed.
void SameFont(QWidget* a, QWidget* b);

}  // namespace vantorelle::ui
