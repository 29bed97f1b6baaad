/*
 * Fits text into fixed widths by measuring with the current font and reducing it step by step.
 */
#include "ui/text_fit.h"

#include <QFontInfo>
#include <QFontMetrics>

#include "ui/fonts.h"

namespace vantorelle::ui {

QFont PixelFont(const QFont& base, int pixels, bool bold) {
  QFont f = base;
  f.setPixelSize(pixels);
  f.setBold(bold);
  return DrawnBold(f);
}

void ShrinkToFit(QWidget* w, int room) {
  QFont f = w->font();
  // Tries 95, 90 and 85, measuring again after each change.
  for (int stretch = 95; stretch >= 85 && w->sizeHint().width() > room; stretch -= 5) {
    f.setStretch(stretch);
    w->setFont(f);
  }
  // A font sized in points reports pixelSize() as -1, which skips this loop.
  for (int px = f.pixelSize(); px > 8 && w->sizeHint().width() > room; --px) {
    f.setPixelSize(px - 1);
    w->setFont(f);
  }
}

void FitNarrowField(QLineEdit* e) {
  e->setTextMargins(0, 0, 0, 0);
  const int room = e->width() - 2 * 2 - 2 - 1;  // the frame, the padding, a pixel to spare
  QFont base = e->font();
  // Takes the resolved pixel size, as the loop below needs one.
  base.setPixelSize(QFontInfo(base).pixelSize());
  auto fit = [e, base, room] {
    // Starting from the base each time lets a shorter text grow back.
    QFont f = base;
    while (f.pixelSize() > 8 && QFontMetrics(f).horizontalAdvance(e->text()) > room)
      f.setPixelSize(f.pixelSize() - 1);
    if (f != e->font()) e->setFont(f);
  };
  QObject::connect(e, &QLineEdit::textChanged, e, fit);
  fit();
}

void SameFont(QWidget* a, QWidget* b) {
  if (a == nullptr || b == nullptr) return;
  const bool aSmaller = QFontInfo(a->font()).pixelSize() <= QFontInfo(b->font()).pixelSize();
  (aSmaller ? b : a)->setFont((aSmaller ? a : b)->font());
}

}  // namespace vantorelle::ui
