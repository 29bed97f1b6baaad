#pragma once

#include <QElapsedTimer>
#include <QWidget>

namespace vantorelle::ui {

// The progress gauge gProcess: its fill and the percentage, in the bar colour on the
// background colour.
class Gauge : public QWidget {
 public:
  explicit Gauge(QWidget* parent) : QWidget(parent) {}
  void setState(unsigned value, unsigned maximum, QColor bar, QColor background);
  int percent() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int FillWidth(int width) const;

  unsigned value_ = 0;
  unsigned maximum_ = 100;
  QColor bar_ = Qt::darkBlue;
  QColor background_ = Qt::white;
  int drawnFill_ = -1;
  int drawnPercent_ = -1;
  QElapsedTimer sinceUpdate_;
};

}  // namespace vantorelle::ui
