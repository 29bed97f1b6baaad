#include "ui/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QImage>
#include <QPainter>

namespace vantorelle::ui {
namespace {

// The face really drawn for a face asked for: a listed name may be a substitute (Windows' "MS
// Shell Dlg") that stands for a face the system does not have.
bool DrawnAsAsked(const QString& face, bool fixedPitch) {
  QFont font(face);
  const QFontInfo info(font);
  return info.family().compare(face, Qt::CaseInsensitive) == 0 &&
         (!fixedPitch || info.fixedPitch());
}

const QStringList& UsualFaces(bool fixedPitch) {
  static const QStringList fixed{"Consolas", "DejaVu Sans Mono", "Liberation Mono"};
  static const QStringList proportional{"Segoe UI", "Arial", "DejaVu Sans", "Liberation Sans"};
  return fixedPitch ? fixed : proportional;
}

// How many dark pixels a sample text leaves.
int Ink(QFont font, bool bold) {
  font.setBold(bold);
  QImage image(160, 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(2, 28, QStringLiteral("Cancel OK"));
  painter.end();
  int ink = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) ink += qGray(row[x]) < 128 ? 1 : 0;
  }
  return ink;
}

bool DrawsBold(const QFont& font) {
  static QHash<QString, bool> known;
  const QString key = font.family() + QLatin1Char('/') + QString::number(font.pixelSize());
  if (auto it = known.constFind(key); it != known.constEnd()) return *it;
  const bool bold = Ink(font, true) > Ink(font, false);
  known.insert(key, bold);
  return bold;
}

}  // namespace

QFont DrawnBold(const QFont& font) {
  if (!font.bold() || font.pixelSize() <= 0 || DrawsBold(font)) return font;
  const QStringList installed = QFontDatabase::families();
  for (const QString& face : UsualFaces(false)) {
    QFont other = font;
    other.setFamily(face);
    if (installed.contains(face, Qt::CaseInsensitive) && DrawnAsAsked(face, false) &&
        DrawsBold(other))
      return other;
  }
  return font;
}

QString FirstInstalledFamily(const QStringList& candidates, const QFont& fallback,
                             bool fixedPitch) {
  const QStringList installed = QFontDatabase::families();
  // The faces asked for, then faces that most systems have, then the system's own choice.
  QStringList faces = candidates;
  faces << UsualFaces(fixedPitch);
  for (const QString& face : faces) {
    if (installed.contains(face, Qt::CaseInsensitive) && DrawnAsAsked(face, fixedPitch))
      return face;
  }
  return fallback.family();
}

}  // namespace vantorelle::ui
