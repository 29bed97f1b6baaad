#include "ui/gauge.h"

#include <QPainter>

namespace vantorelle::ui {

int Gauge::percent() const {
  if (maximum_ == 0) return 0;
  return static_cast<int>(std::min<double>(100.0, 100.0 * value_ / maximum_));
}

int Gauge::FillWidth(int width) const {
  if (maximum_ == 0) return 0;
  return static_cast<int>(std::min<double>(1.0, double(value_) / maximum_) * width);
}

void Gauge::setState(unsigned value, unsigned maximum, QColor bar, QColor background) {
  const bool colours = bar != bar_ || background != background_;
  value_ = value;
  maximum_ = maximum;
  bar_ = bar;
  background_ = background;
  const int fill = FillWidth(width());
  // The chip loops call this per byte: repaint only when a pixel or the percentage changes,
  // and at most every 40 ms; a new operation's colours or the full bar show at once.
  const bool changed = fill != drawnFill_ || percent() != drawnPercent_;
  if (colours || (changed && (value_ >= maximum_ || !sinceUpdate_.isValid() ||
                              sinceUpdate_.elapsed() >= 40))) {
    sinceUpdate_.start();
    update();
  }
}

void Gauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect r = rect();
  painter.fillRect(r, background_);
  drawnFill_ = FillWidth(r.width());
  drawnPercent_ = percent();
  const QRect filled(r.left(), r.top(), drawnFill_, r.height());
  painter.fillRect(filled, bar_);
  const QString text = QString::number(drawnPercent_) + "%";
  QFont f = font();
  f.setBold(true);
  painter.setFont(f);
  // The percentage in the bar colour over the background, inverted over the fill.
  painter.setPen(bar_);
  painter.drawText(r, Qt::AlignCenter, text);
  painter.setClipRect(filled);
  painter.setPen(background_);
  painter.drawText(r, Qt::AlignCenter, text);
  painter.setClipping(false);
  painter.setPen(Qt::gray);
  painter.drawRect(r.adjusted(0, 0, -1, -1));
}

}  // namespace vantorelle::ui
