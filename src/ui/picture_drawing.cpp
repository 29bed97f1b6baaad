/*
 * Paints the tool pictures and the banner with QPainter. Each tool picture is built from fixed
 * coordinates on a transparent 20 by 20 canvas, using shared helpers for the chip, arrow and
 * padlock, and is scaled once at the end. The helpers leave their pen and brush set on the painter
 * they share, so whatever is drawn after one sets its own pen. The banner is painted directly at
 * the size asked for.
 */
#include <QPainter>
#include <QPainterPath>

#include "ui/pictures.h"

namespace vantorelle::ui {
namespace {

// A DIP chip body with pins, the common motif of the chip commands.
void DrawChip(QPainter& p, QRectF body, QColor fill) {
  p.setPen(QPen(Qt::black, 1));
  for (int i = 0; i < 4; ++i) {
    // For a body with its top at 6 and a height of 12 the pins fall at about 9, 11.3, 13.6 and
    // 15.9, which leaves them all above the lower edge at 18.
    const double y = body.top() + 2 + i * (body.height() - 4) / 3.5;
    p.drawLine(QPointF(body.left() - 2, y + 1), QPointF(body.left(), y + 1));
    p.drawLine(QPointF(body.right(), y + 1), QPointF(body.right() + 2, y + 1));
  }
  p.setBrush(fill);
  p.drawRect(body);
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so this
  // is the lower half of a circle centred on the top edge: the notch.
  p.drawArc(QRectF(body.center().x() - 2, body.top() - 2, 4, 4), 180 * 16, 180 * 16);
}

void Arrow(QPainter& p, QPointF from, QPointF to, QColor colour) {
  p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(from, to);
  // The divisor is at least 1, so equal end points give a zero direction instead of a division by
  // zero.
  const QPointF d = (to - from) / std::max(1.0, std::hypot((to - from).x(), (to - from).y()));
  const QPointF n(-d.y(), d.x());
  p.setBrush(colour);
  // The tip lies 2 units past the end point and the base 3 behind it, 3 to each side. From (11, 9)
  // to (17, 3) the tip is near (18.4, 1.6).
  p.drawPolygon(QPolygonF({to + d * 2, to - d * 3 + n * 3, to - d * 3 - n * 3}));
}

// A chip with "ID" on it.
void DrawIdChip(QPainter& p) {
  DrawChip(p, QRectF(5, 4, 10, 13), QColor(60, 60, 60));
  QFont f;
  f.setPixelSize(7);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::yellow);
  p.drawText(QRectF(5, 4, 10, 13), Qt::AlignCenter, "ID");
}

void DrawPadlock(QPainter& p) {
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(Qt::NoBrush);
  // The upper half of the ellipse ends at y 7 on both sides, exactly where the two straight legs
  // begin.
  p.drawArc(QRectF(6, 2, 8, 10), 0, 180 * 16);
  p.drawLine(QPointF(6, 7), QPointF(6, 9));
  p.drawLine(QPointF(14, 7), QPointF(14, 9));
  p.setBrush(QColor(220, 170, 0));
  p.drawRect(QRectF(4, 9, 12, 9));
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(10, 13), 1.3, 1.3);
}

}  // namespace

QImage DrawPicture(Picture picture, int size) {
  QImage pixmap(20, 20, QImage::Format_ARGB32_Premultiplied);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (picture) {
    case Picture::Open:
      p.setPen(QColor(120, 90, 0));
      p.setBrush(QColor(240, 200, 80));
      p.drawRect(QRectF(2, 6, 14, 10));
      p.setBrush(QColor(255, 225, 120));
      p.drawPolygon(QPolygonF({{4, 9}, {19, 9}, {16, 16}, {2, 16}}));
      Arrow(p, {10, 5}, {14, 1.5}, QColor(0, 110, 0));
      break;
    case Picture::Save:
      p.setPen(Qt::black);
      p.setBrush(QColor(40, 70, 160));
      p.drawRect(QRectF(3, 3, 14, 14));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(6, 3, 8, 5));
      p.setBrush(QColor(200, 200, 200));
      p.drawRect(QRectF(6, 11, 8, 6));
      break;
    case Picture::Clear:
      p.setPen(Qt::black);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4, 2, 12, 16));
      p.setPen(QPen(QColor(200, 0, 0), 2));
      p.drawLine(QPointF(6, 6), QPointF(14, 14));
      p.drawLine(QPointF(14, 6), QPointF(6, 14));
      break;
    case Picture::Read:
      DrawChip(p, QRectF(3, 6, 8, 12), QColor(60, 60, 60));
      Arrow(p, {11, 9}, {17, 3}, QColor(0, 0, 200));
      break;
    case Picture::Program:
      DrawChip(p, QRectF(9, 6, 8, 12), QColor(60, 60, 60));
      Arrow(p, {2, 3}, {9, 9}, QColor(200, 0, 0));
      break;
    case Picture::Verify:
      DrawChip(p, QRectF(3, 6, 8, 12), QColor(60, 60, 60));
      p.setPen(QPen(QColor(0, 140, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
      p.drawPolyline(QPolygonF({{10, 9}, {13, 13}, {18, 3}}));
      break;
    case Picture::Blank:
      DrawChip(p, QRectF(5, 4, 10, 13), Qt::white);
      break;
    case Picture::Id:
      DrawIdChip(p);
      break;
    case Picture::Erase:
      DrawChip(p, QRectF(5, 5, 10, 12), QColor(60, 60, 60));
      p.setPen(QPen(QColor(140, 0, 200), 1.5));
      // Slanted strokes start at x 3, 8 and 13 and rise 2 units to the top of the canvas.
      for (int i = 0; i < 3; ++i) p.drawLine(QPointF(3 + 5 * i, 2), QPointF(6 + 5 * i, 0));
      p.drawLine(QPointF(2, 3), QPointF(18, 3));
      break;
    case Picture::Lock:
      DrawPadlock(p);
      break;
    case Picture::Emblem:
      DrawChip(p, QRectF(4, 3, 12, 15), QColor(0, 0, 128));
      p.setPen(Qt::white);
      p.drawText(QRectF(4, 3, 12, 15), Qt::AlignCenter, "V");
      break;
  }
  // Painting must be finished before the image is copied or scaled below.
  p.end();
  return size == 20 ? pixmap
                    : pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage DrawBanner(int width, int height) {
  QImage pixmap(width, height, QImage::Format_RGB32);
  QPainter p(&pixmap);
  QLinearGradient g(0, 0, width, 0);
  g.setColorAt(0, QColor(0, 0, 128));
  g.setColorAt(1, QColor(70, 130, 200));
  p.fillRect(pixmap.rect(), g);
  QFont f;
  // The lettering follows the banner's height: a height of 60 gives 30 pixel letters.
  f.setPixelSize(height / 2);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(pixmap.rect(), Qt::AlignCenter, "Vantorelle");
  return pixmap;
}

}  // namespace vantorelle::ui
