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
  base.setPixelSize(QFontInfo(base).pixelSize());
  // Measured with every hex digit as the font's widest: a value's size and place in the field
  // then follow its length alone, not which digits it has.
  auto widest = [](const QString& text, const QFontMetrics& metrics) {
    QChar wide = QLatin1Char('0');
    for (const QChar c : QStringLiteral("0123456789ABCDEFabcdef")) {
      if (metrics.horizontalAdvance(c) > metrics.horizontalAdvance(wide)) wide = c;
    }
    QString shape = text;
    for (QChar& c : shape) {
      if (c.isDigit() || (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F')))
        c = wide;
    }
    return metrics.horizontalAdvance(shape);
  };
  // Narrower letters first, down to 80 % of their width, then a smaller font: the text keeps
  // as much of its height as the room allows.
  auto fit = [e, base, room, widest] {
    QFont f = base;
    for (int stretch = 95; stretch >= 80 && widest(e->text(), QFontMetrics(f)) > room; stretch -= 5)
      f.setStretch(stretch);
    while (f.pixelSize() > 8 && widest(e->text(), QFontMetrics(f)) > room)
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
